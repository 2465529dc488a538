#pragma once

// The call database the program is built for, as AMBULOG_DATABASE names it:
// an absolute path or a PostgreSQL URI. It lives in a generated source of
// its own, so that naming another database rebuilds only that source.
extern const char* const builtDatabase;
