#pragma once

#include <QLoggingCategory>

// Moments a person waits for: the first calls on screen, the last call read.
// Off unless Qt's logging rules turn "ambulog.progress" on, as the benchmark
// does to time the program from outside.
Q_DECLARE_LOGGING_CATEGORY(progressLog)
