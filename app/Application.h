#pragma once

#include "app/Form.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class DatabaseRules;

// The application object: readies the database engine, creates the window
// set in order, runs the event loop until the main window closes, and tears
// the windows down in reverse order.
class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* instance();

    // The start-up hook: readies the database engine before any window exists.
    void Initialize();
    // The rules of the database that the windows' connections are given, each
    // before it opens: those of every window created from now on.
    void setDatabaseRules(std::shared_ptr<DatabaseRules> rules);

    // Creates a window into its variable: the variable holds the window while
    // its components load, so that they find it; on failure it is reset.
    template <typename T> void CreateForm(T*& variable) {
        variable = new T();
        try {
            adopt(variable, [&variable] { variable = nullptr; });
        } catch (...) {
            delete variable;
            variable = nullptr;
            throw;
        }
    }

    // Shows the main window and runs the event loop; then shuts down.
    void Run();
    void Terminate();
    bool terminated() const { return terminated_; }
    Form* mainForm() const { return mainForm_; }

    // Hides and destroys the windows in reverse order of creation. A record
    // still being edited or added is dropped with its query.
    void destroyForms();

private:
    void adopt(Form* form, std::function<void()> resetVariable);
    QObject* resolve(Form* form, const QString& name) const;

    struct Created {
        QPointer<Form> form;
        std::function<void()> resetVariable;
    };
    std::vector<Created> forms_;
    std::shared_ptr<DatabaseRules> databaseRules_;
    Form* mainForm_ = nullptr;
    bool terminated_ = false;
};
