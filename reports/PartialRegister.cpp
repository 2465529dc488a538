/*
 * Puts into the user's words why a query's reading broke off, by rethrowing the exception the
 * query kept and choosing a phrase by its type and, for an engine error, by its fault.
 */
#include "reports/PartialRegister.h"

#include "db/Error.h"
#include "db/Query.h"

#include <new>

const QString readEverythingAdvice = QStringLiteral("нажмите «Поиск», чтобы прочитать все");

QString readingBreakReason(const Query& query) {
    const std::exception_ptr failure = query.readingFailure();
    // Without a kept exception the reading is put down to a closed connection.
    if (!failure)
        return QStringLiteral("соединение с базой данных закрыто");
    // A kept exception shows its type only when thrown again; the last handler stops any other
    // type from leaving this function.
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("не хватило памяти");
    } catch (const EngineError& error) {
        switch (error.fault()) {
        case EngineFault::Unreachable:
            return QStringLiteral("связь с базой данных прервалась");
        case EngineFault::Locked:
            return QStringLiteral("база данных занята другим рабочим местом");
        case EngineFault::TimedOut:
            return QStringLiteral("база данных не ответила вовремя");
        case EngineFault::Damaged:
            return QStringLiteral("файл базы данных повреждён");
        case EngineFault::Unavailable:
            return QStringLiteral("файл базы данных недоступен");
        default:
            return QStringLiteral("ошибка базы данных");
        }
    } catch (...) {
        return QStringLiteral("ошибка базы данных");
    }
}
