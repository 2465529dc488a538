/*
 * Describes an exception that ends the start, and drops repeated errors while the windows are
 * made. Both paths try the exception as an Error first, for its own texts, and fall back on what()
 * for others. The filter stands in as message handler for its lifetime and passes on what it lets
 * through.
 */
#include "app/StartupFailure.h"

#include "app/ErrorBox.h"
#include "app/FullStop.h"
#include "db/Error.h"

#include <QFileInfo>
#include <cxxabi.h>
#include <dlfcn.h>
#include <memory>

namespace {

QString className(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const Error*>(&error))
        return QString::fromLatin1(ours->className());
    int status = 0;
    // The demangler's buffer comes from malloc, hence free; when it fails, the raw type name is
    // used.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : typeid(error).name());
}

} // namespace

QString startupFailureText(const std::exception& error) {
    const auto* ours = dynamic_cast<const Error*>(&error);
    // Other exceptions carry no address, so this function's own only identifies the module.
    const void* address = ours ? ours->address() : reinterpret_cast<const void*>(&startupFailureText);
    Dl_info module{};
    QString moduleName = QStringLiteral("?");
    quintptr offset = quintptr(address);
    if (dladdr(address, &module) && module.dli_fname) {
        moduleName = QFileInfo(QString::fromLocal8Bit(module.dli_fname)).fileName();
        // Counting from the load base keeps the figure equal between runs: 0x7f0000012ab4 in a
        // module at 0x7f0000000000 prints as 00012AB4.
        offset = quintptr(address) - quintptr(module.dli_fbase);
    }
    const QString message = ours ? ours->message() : QString::fromUtf8(error.what());
    // One arg call fills all four places at once, so a "%1" inside the message stays as it is.
    return QStringLiteral("Exception %1 in module %2 at %3.\r\n%4\r\n")
        .arg(className(error), moduleName,
             QStringLiteral("%1").arg(quint32(offset), 8, 16, QChar(u'0')).toUpper(),
             withFullStop(message, FullStopRule::ClosedByStop));
}

int showStartupFailure(const std::exception& error) {
    ErrorBox::present(QStringLiteral("Application Error"), startupFailureText(error), nullptr);
    return 1;
}

OneBoxEachAtStartup::OneBoxEachAtStartup() {
    setMessageHandler(this);
}

OneBoxEachAtStartup::~OneBoxEachAtStartup() {
    setMessageHandler(&ErrorBox::handler());
}

void OneBoxEachAtStartup::showError(const std::exception& error) {
    const auto* ours = dynamic_cast<const Error*>(&error);
    const QString text = ours ? ours->shownText() : QString::fromUtf8(error.what());
    if (shown_.contains(text))
        return;
    // Recorded before the box shows, so the same text reported during that call is dropped too.
    shown_.insert(text);
    ErrorBox::handler().showError(error);
}

bool OneBoxEachAtStartup::askQuestion(const QString& question, bool yesByDefault) {
    return ErrorBox::handler().askQuestion(question, yesByDefault);
}
