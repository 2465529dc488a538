/*
 * Turns a database engine's failure into a message for the user. faultText looks up the words for
 * the kind of fault, adds what became of the save or delete, then the advice, and closes with the
 * engine's own text for the administrator. Faults without words of their own skip all this and
 * show the engine's text alone.
 */
#include "calls/FaultWording.h"

#include <QStringList>

namespace {

// Both pointers refer to string literals, so a Wording can be copied and returned freely; both are
// null when there are no words for the fault.
struct Wording {
    const char* happened;
    const char* toDo;
};

Wording wordingOf(EngineFault fault) {
    switch (fault) {
    case EngineFault::Locked:
        return {"База данных занята другим рабочим местом.", "Повторите через несколько секунд."};
    case EngineFault::TimedOut:
        return {"Сервер базы данных не успел выполнить действие.",
                "Повторите позже; если это повторяется, сообщите администратору."};
    case EngineFault::DiskFull:
        return {"На диске, где хранится база данных, не осталось места.",
                "Сообщите администратору: нужно освободить место на диске."};
    case EngineFault::ReadOnly:
        return {"База данных открыта только для чтения, записать в неё нельзя.",
                "Сообщите администратору: программе нужно право записи в базу данных."};
    case EngineFault::Damaged:
        return {"Файл базы данных повреждён или не является базой данных.",
                "Сообщите администратору: файл нужно восстановить из резервной копии."};
    case EngineFault::Unavailable:
        return {"Файл базы данных не найден или недоступен.",
                "Проверьте, подключён ли диск или сетевая папка с базой данных, и сообщите администратору."};
    case EngineFault::Unreachable:
        return {"Не удалось соединиться с сервером базы данных.",
                "Проверьте сеть и повторите; если соединения нет и дальше, сообщите администратору."};
    case EngineFault::LoginRefused:
        return {"Сервер базы данных не принял вход: пароль неверен или не задан.",
                "Проверьте пароль в файле ~/.pgpass; если он верен, обратитесь к администратору."};
    case EngineFault::NotPermitted:
        return {"Вашей учётной записи это действие в базе данных не разрешено.",
                "Если оно нужно вам по работе, обратитесь к администратору."};
    case EngineFault::RuleRefused:
        // The advice refers to the administrator's part, so it makes sense only while faultText
        // appends the engine's message.
        return {"База данных не приняла значения: их запрещает её правило.",
                "Правило названо в тексте для администратора; исправьте значения и повторите."};
    case EngineFault::Other:
        break;
    }
    // The null pair is the signal faultText tests for; a new fault without a case of its own ends
    // here too.
    return {nullptr, nullptr};
}

// Empty for an action that is neither a save nor a delete, and the message then goes from what
// happened straight to the advice.
QString outcomeOf(EngineAction action) {
    switch (action) {
    case EngineAction::Save:
        return QStringLiteral("Запись не сохранена, введённые значения остаются на экране.");
    case EngineAction::Delete:
        return QStringLiteral("Запись не удалена.");
    case EngineAction::Other:
        break;
    }
    return {};
}

} // namespace

QString faultText(const EngineError& error) {
    const Wording wording = wordingOf(error.fault());
    // Checked before any conversion, since fromUtf8 would turn the null pointers into empty
    // sentences.
    if (!wording.happened)
        return error.message();
    QStringList sentences{QString::fromUtf8(wording.happened)};
    if (const QString outcome = outcomeOf(error.action()); !outcome.isEmpty())
        sentences << outcome;
    sentences << QString::fromUtf8(wording.toDo);
    // The blank line sets the engine's text apart from the sentences meant for the user.
    return sentences.join(u' ') + QStringLiteral("\n\nДля администратора: ") + error.message();
}
