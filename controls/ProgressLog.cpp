/*
 * Defines the logging category; by default only warnings and worse pass.
 */
#include "controls/ProgressLog.h"

Q_LOGGING_CATEGORY(progressLog, "ambulog.progress", QtWarningMsg)
