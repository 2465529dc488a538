// Says whether a libpq connection string or URI holds a password, deciding as
// libpq itself will when the program connects: every spelling it decodes
// ("user:secret@", "password=", "pass%77ord=") is the same option here. The
// password of the client's certificate key (sslpassword) is one too.
// Exit code 0: no password; 1: a password; 2: libpq cannot read the string,
// with its message on standard error.
#include <cstdio>
#include <libpq-fe.h>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: conninfo-password CONNINFO\n");
        return 2;
    }
    char* failure = nullptr;
    PQconninfoOption* options = PQconninfoParse(argv[1], &failure);
    if (!options) {
        std::fprintf(stderr, "%s", failure ? failure : "out of memory\n");
        PQfreemem(failure);
        return 2;
    }
    int found = 0;
    for (PQconninfoOption* option = options; option->keyword; ++option)
        if (option->val && (std::string_view(option->keyword) == "password" ||
                            std::string_view(option->keyword) == "sslpassword"))
            found = 1;
    PQconninfoFree(options);
    return found;
}
