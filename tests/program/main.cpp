#include "db/DatabasePath.h"
#include "program/Program.h"

// The program exactly as it is built, on the tests' own call database
// instead of the one fixed for this build.
int main(int argc, char* argv[]) {
    setCallDatabasePath(QStringLiteral(AMBULOG_TEST_PROGRAM_DATABASE));
    return runProgram(argc, argv);
}
