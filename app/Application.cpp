#include "app/Application.h"

#include "app/ErrorBox.h"
#include "app/LockWait.h"
#include "app/MemoryReserve.h"
#include "db/Connection.h"
#include "db/Error.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>
#include <sqlite3.h>

namespace {
Application* current = nullptr;

// The windows are laid out for Tahoma; Wine's metric-compatible copy keeps
// every caption within the width the layout gives it.
const char* const tahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"};

// Menus and message boxes are windows of their own and take the
// application's font, not their window's: one font for all of them.
void useWindowFont() {
    for (const char* file : tahomaFiles)
        if (QFile::exists(QString::fromLatin1(file)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    QApplication::setFont(QFont(QStringLiteral("Tahoma"), 8));
}
// The toolkit's own texts (the buttons of a message box, the file and print
// dialogs) read in Russian like the rest of the program, whatever language
// the desktop speaks. Without the translations installed they stay English.
void speakRussian() {
    static const QString name = QStringLiteral("qtbase_ru");
    if (qApp->findChild<QTranslator*>(name))
        return;
    auto* translator = new QTranslator(qApp);
    translator->setObjectName(name);
    if (translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

} // namespace

Application::Application() {
    current = this;
    Form::setProgramEnding(false);
}

Application::~Application() {
    destroyForms();
    if (current == this) {
        current = nullptr;
        Form::setProgramEnding(false);
    }
}

Application* Application::instance() {
    return current;
}

void Application::Initialize() {
    setMessageHandler(&ErrorBox::handler());
    Connection::setWaitingHook(showLockWait);
    keepPaintingThreads();
    holdMemoryReserve();
    QApplication::setQuitOnLastWindowClosed(false);
    useWindowFont();
    speakRussian();
    if (sqlite3_initialize() != SQLITE_OK)
        throw EngineError(
            QStringLiteral("Error creating object.  Please verify that the Microsoft Data Access "
                           "Components 2.1 (or later) have been properly installed"));
}

void Application::setDatabaseRules(std::shared_ptr<DatabaseRules> rules) {
    databaseRules_ = std::move(rules);
}

void Application::adopt(Form* form, std::function<void()> resetVariable) {
    if (databaseRules_) {
        const auto connections = form->findChildren<Connection*>();
        for (Connection* connection : connections)
            connection->setRules(databaseRules_);
    }
    form->finishLoading([this, form](const QString& name) { return resolve(form, name); });
    forms_.push_back({form, std::move(resetVariable)});
    if (!mainForm_) {
        mainForm_ = form;
        Form::setMainWindow(form, [this] { Terminate(); });
        // The main window's system window exists from now on, which fixes its place on the screen.
        form->winId();
    }
}

// "Name" is a component of the window itself; "Form2.Name" one of another window of the set.
QObject* Application::resolve(Form* form, const QString& name) const {
    const qsizetype dot = name.indexOf(u'.');
    if (dot < 0)
        return form->findChild<QObject*>(name);
    const QString windowName = u'T' + name.left(dot);
    for (const Created& created : forms_)
        if (created.form && created.form->objectName() == windowName)
            return created.form->findChild<QObject*>(name.mid(dot + 1));
    return nullptr;
}

void Application::Run() {
    if (mainForm_ && !terminated_) {
        mainForm_->show();
        QApplication::exec();
    }
    destroyForms();
}

void Application::Terminate() {
    terminated_ = true;
    Form::setProgramEnding(true);
    QCoreApplication::exit(0);
}

void Application::destroyForms() {
    while (!forms_.empty()) {
        Created created = std::move(forms_.back());
        forms_.pop_back();
        if (created.form) {
            created.form->hide();
            delete created.form.data();
        }
        created.resetVariable();
    }
    mainForm_ = nullptr;
    Form::setMainWindow(nullptr, {});
}
