// Watches a program on the X display from outside, as a person at the screen
// sees it, and prints one "figure value" line per measurement.
//
//   ambulog-screen-probe [--register | --empty] [--save-on DATABASE] [--ping-every MS] [--export-seconds S]
//                        -- PROGRAM [ARGUMENT...]
//
// The probe starts PROGRAM and follows every change of the screen through the
// X server's damage reports. The first rows are on the screen at the first
// frame in which the middle part of the window (where the grid's rows lie)
// is no longer of one colour: "first-rows" is the seconds from starting the
// process to that frame, and "rows-settled" to the first frame of what that
// part shows once it has not changed for half a second (columns that widen
// as longer values arrive change it again). From the moment the window
// exists, the probe asks it every few milliseconds whether it answers, with
// the window manager's ping (_NET_WM_PING), which the toolkit answers on the
// thread that runs the windows; an interval goes unanswered from a ping's
// sending to its reply. "memory-settled" is the program's peak memory, in
// kilobytes, once the window has settled; with --empty the window may settle
// on no rows at all, as the register does on an empty database.
//
// With --register, the program is the register and the probe then takes it
// through its commands by keys and the mouse, as a person does: each step
// prints how long it took until the screen settled on its result and the
// longest unanswered interval while it ran ("<step>-seconds",
// "<step>-unanswered"). The background read of the rest of the rows ends when
// the program writes its "every row read" progress line. Memory is read from
// /proc: the peak when every row is read and the peak of the session, in
// kilobytes. With --save-on, another client saves on that database the moment
// the first rows appear (a SQLite file, or a postgresql:// URI), and
// "save-wait" is how long the save waited.

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

double now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "ambulog-screen-probe: %s\n", message.c_str());
    std::exit(1);
}

// A figure of /proc/PROCESS/status, in kilobytes.
long statusKilobytes(pid_t process, const char* key) {
    FILE* status = std::fopen(("/proc/" + std::to_string(process) + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    long value = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, key, std::strlen(key)) == 0)
            value = std::atol(line + std::strlen(key));
    std::fclose(status);
    return value;
}

// Another client's save: on a SQLite file the file's user version written
// again as it is (the write lock a save takes, changing nothing the register
// shows); on a server the lock an update of the calls takes, then undone.
// Runs on a thread of its own, so that the pings go on meanwhile.
class Save {
public:
    explicit Save(std::string database)
        : database_(std::move(database)) {}
    ~Save() {
        if (thread_.joinable())
            thread_.join();
    }
    void start() {
        thread_ = std::thread([this] { waited_ = run(); });
    }
    bool started() const { return thread_.joinable(); }
    double waited() {
        if (thread_.joinable())
            thread_.join();
        return waited_;
    }

private:
    double run() const {
        if (database_.starts_with("postgres://") || database_.starts_with("postgresql://"))
            return onServer();
        return onFile();
    }
    double onFile() const {
        sqlite3* db = nullptr;
        sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 600000);
        sqlite3_stmt* version = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
        sqlite3_step(version);
        const std::string save =
            "BEGIN IMMEDIATE; PRAGMA user_version = " + std::to_string(sqlite3_column_int(version, 0)) +
            "; COMMIT;";
        sqlite3_finalize(version);
        const double started = now();
        const int result = sqlite3_exec(db, save.c_str(), nullptr, nullptr, nullptr);
        const double waited = now() - started;
        if (result != SQLITE_OK)
            std::fprintf(stderr, "ambulog-screen-probe: the save failed: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return waited;
    }
    double onServer() const {
        PGconn* server = PQconnectdb(database_.c_str());
        if (PQstatus(server) != CONNECTION_OK)
            std::fprintf(stderr, "ambulog-screen-probe: %s", PQerrorMessage(server));
        const double started = now();
        PGresult* result = PQexec(server, "BEGIN; LOCK TABLE Vse IN ROW EXCLUSIVE MODE; ROLLBACK;");
        const double waited = now() - started;
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            std::fprintf(stderr, "ambulog-screen-probe: the save failed: %s", PQerrorMessage(server));
        PQclear(result);
        PQfinish(server);
        return waited;
    }
    std::string database_;
    std::thread thread_;
    double waited_ = 0;
};

struct Rectangle {
    int x = 0, y = 0, width = 0, height = 0;
};

// The part of a window that shows the grid's rows in the register and in the
// bare window alike, clear of the menu bar, the column titles, the focus
// frame of the first row, the scroll bar and the status line, all of which
// change while the rows arrive.
Rectangle rowsPart(int width, int height) {
    return {width / 20, height * 7 / 20, width * 11 / 20, height * 9 / 20};
}

// What a region of the screen showed at a moment.
struct Frame {
    double at;
    std::uint64_t hash;
    bool plain; // one colour all over: no rows drawn in it yet
};

class Screen {
public:
    Screen() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            fail("no X display");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present)
            fail("the X server has no damage extension");
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1),
                                            nullptr));
        damage_ = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage_, root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        // The toolkit sends its ping replies to the root window for those
        // that follow its structure.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        protocols_ = atom("WM_PROTOCOLS");
        ping_ = atom("_NET_WM_PING");
        clients_ = atom("_NET_CLIENT_LIST");
        pid_ = atom("_NET_WM_PID");
        readKeyboardMap();
    }
    ~Screen() { xcb_disconnect(connection_); }

    int descriptor() const { return xcb_get_file_descriptor(connection_); }
    xcb_connection_t* connection() const { return connection_; }
    std::uint8_t damageEvent() const { return damageEvent_; }
    xcb_damage_damage_t damage() const { return damage_; }
    xcb_atom_t pingAtom() const { return ping_; }

    // The client windows of the process, in the order they were mapped.
    std::vector<xcb_window_t> windowsOf(pid_t process) const {
        std::vector<xcb_window_t> found;
        auto* list = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, clients_, XCB_ATOM_WINDOW, 0, 4096),
            nullptr);
        if (!list)
            return found;
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
        const int count = xcb_get_property_value_length(list) / 4;
        for (int i = 0; i < count; ++i) {
            auto* owner = xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, windows[i], pid_, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            if (owner && xcb_get_property_value_length(owner) == 4 &&
                *static_cast<const std::uint32_t*>(xcb_get_property_value(owner)) == std::uint32_t(process))
                found.push_back(windows[i]);
            free(owner);
        }
        free(list);
        return found;
    }

    std::optional<Rectangle> placeOf(xcb_window_t window) const {
        auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry)
            return std::nullopt;
        auto* onRoot = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
        Rectangle place{onRoot ? onRoot->dst_x : 0, onRoot ? onRoot->dst_y : 0, geometry->width,
                        geometry->height};
        free(onRoot);
        free(geometry);
        return place;
    }

    // The part of the window as the screen shows it now, or nothing while
    // the window is not on the screen.
    std::optional<Frame> look(xcb_window_t window, const Rectangle& part) const {
        auto* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(part.x),
                          std::int16_t(part.y), std::uint16_t(part.width), std::uint16_t(part.height), ~0u),
            nullptr);
        const double at = now();
        if (!image)
            return std::nullopt;
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        const int count = xcb_get_image_data_length(image) / 4;
        std::uint64_t hash = 1469598103934665603ull;
        bool plain = true;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t pixel = pixels[i] & 0xffffff;
            plain = plain && pixel == (pixels[0] & 0xffffff);
            hash = (hash ^ pixel) * 1099511628211ull;
        }
        free(image);
        return Frame{at, hash, plain};
    }

    void ping(xcb_window_t window, std::uint32_t number) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols_;
        event.data.data32[0] = ping_;
        event.data.data32[1] = number;
        event.data.data32[2] = window;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    // Presses and lets go a key, with Ctrl held if asked, as the keyboard does.
    void key(xcb_keysym_t symbol, bool control = false) const {
        const xcb_keycode_t code = keycodeOf(symbol);
        const xcb_keycode_t ctrl = keycodeOf(0xffe3);
        if (control)
            xcb_test_fake_input(connection_, XCB_KEY_PRESS, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        if (control)
            xcb_test_fake_input(connection_, XCB_KEY_RELEASE, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

    void click(int x, int y) const {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(x),
                            std::int16_t(y), 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

    // Gives the letter a key of its own where the keyboard has none, before
    // the program starts, so that the program reads the map with it.
    void mapLetter(xcb_keysym_t symbol) {
        if (keycodes_.count(symbol))
            return;
        for (xcb_keycode_t code = maxKeycode_; code > minKeycode_; --code)
            if (!used_.count(code)) {
                std::vector<xcb_keysym_t> symbols(std::size_t(perKeycode_), symbol);
                xcb_change_keyboard_mapping(connection_, 1, code, perKeycode_, symbols.data());
                xcb_flush(connection_);
                keycodes_[symbol] = code;
                used_.insert({code, true});
                return;
            }
        fail("no free key for a letter");
    }

private:
    xcb_atom_t atom(const char* name) const {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return found;
    }
    void readKeyboardMap() {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        minKeycode_ = setup->min_keycode;
        maxKeycode_ = setup->max_keycode;
        auto* map = xcb_get_keyboard_mapping_reply(
            connection_,
            xcb_get_keyboard_mapping(connection_, minKeycode_, std::uint8_t(maxKeycode_ - minKeycode_ + 1)),
            nullptr);
        perKeycode_ = map->keysyms_per_keycode;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map);
        for (int code = minKeycode_; code <= maxKeycode_; ++code)
            for (int i = 0; i < perKeycode_; ++i) {
                const xcb_keysym_t symbol = symbols[(code - minKeycode_) * perKeycode_ + i];
                if (symbol == 0)
                    continue;
                used_.insert({xcb_keycode_t(code), true});
                if (i == 0 && !keycodes_.count(symbol))
                    keycodes_[symbol] = xcb_keycode_t(code);
            }
        free(map);
    }
    xcb_keycode_t keycodeOf(xcb_keysym_t symbol) const {
        const auto found = keycodes_.find(symbol);
        if (found == keycodes_.end())
            fail("no key for keysym " + std::to_string(symbol));
        return found->second;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint8_t damageEvent_ = 0;
    xcb_damage_damage_t damage_ = 0;
    xcb_atom_t protocols_ = 0, ping_ = 0, clients_ = 0, pid_ = 0;
    xcb_keycode_t minKeycode_ = 0, maxKeycode_ = 0;
    std::uint8_t perKeycode_ = 1;
    std::map<xcb_keysym_t, xcb_keycode_t> keycodes_;
    std::map<xcb_keycode_t, bool> used_;
};

// The watched program, started on the display with its standard error read
// line by line.
class Program {
public:
    explicit Program(char** arguments) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            fail("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
        started_ = now();
        if (posix_spawnp(&pid_, arguments[0], &actions, nullptr, arguments, environ) != 0)
            fail(std::string("cannot start ") + arguments[0]);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        errors_ = pipeEnds[0];
        fcntl(errors_, F_SETFL, O_NONBLOCK);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(errors_);
    }
    pid_t pid() const { return pid_; }
    double started() const { return started_; }
    int errors() const { return errors_; }
    bool running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

    // The lines it wrote since last asked.
    std::vector<std::string> readLines() {
        std::vector<std::string> lines;
        char buffer[4096];
        ssize_t read = 0;
        while ((read = ::read(errors_, buffer, sizeof buffer)) > 0)
            said_.append(buffer, std::size_t(read));
        for (std::size_t end = said_.find('\n'); end != std::string::npos; end = said_.find('\n')) {
            lines.push_back(said_.substr(0, end));
            said_.erase(0, end + 1);
        }
        return lines;
    }

private:
    pid_t pid_ = 0;
    double started_ = 0;
    int errors_ = -1;
    std::string said_;
};

// The window's answers to the pings: each ping's wait from sending to its
// reply, kept to find the longest wait of any interval.
class Pings {
public:
    void sent(std::uint32_t number, double at) { sentAt_[number] = at; }
    void replied(std::uint32_t number, double at) {
        const auto found = sentAt_.find(number);
        if (found == sentAt_.end())
            return;
        waits_.push_back({found->second, at - found->second});
        sentAt_.erase(found);
    }
    bool waiting() const { return !sentAt_.empty(); }
    // The longest a ping sent from `from` to `to` waited for its reply (a ping
    // still unanswered counts until `to`).
    double longestWait(double from, double to) const {
        double longest = 0;
        for (const auto& [sent, waited] : waits_)
            if (sent >= from && sent <= to)
                longest = std::max(longest, waited);
        for (const auto& [number, sent] : sentAt_)
            if (sent >= from && sent <= to)
                longest = std::max(longest, to - sent);
        return longest;
    }

private:
    std::map<std::uint32_t, double> sentAt_;
    std::vector<std::pair<double, double>> waits_;
};

class Probe {
public:
    Probe(Screen& screen, Program& program, double pingEvery)
        : screen_(screen)
        , program_(program)
        , pingEvery_(pingEvery) {}

    std::optional<Save>* save = nullptr;
    std::function<void(const std::string&)> onLine;

    // Sees to the display and the program until the condition holds or the
    // seconds pass; returns whether it held.
    bool until(const std::function<bool()>& condition, double seconds) {
        const double deadline = now() + seconds;
        while (!condition()) {
            if (now() > deadline)
                return false;
            if (!program_.running())
                fail("the program ended");
            turn();
        }
        return true;
    }

    // The window the probe looks at: the program's window mapped last, so a
    // dialog while it is open, else the register.
    xcb_window_t window() const { return window_; }
    const std::vector<Frame>& frames() const { return frames_; }
    const Pings& pings() const { return pings_; }

    // The frames since `from` settled: the part has not changed for `quiet`
    // seconds, and a ping sent since it last changed was answered.
    bool settled(double from, double quiet) const {
        const double last = lastChange(from);
        return now() - last >= quiet && lastReplyAt_ > last;
    }
    // When the part took the look it has now, since `from`.
    double lastChange(double from) const {
        double last = from;
        for (std::size_t i = 1; i < frames_.size(); ++i)
            if (frames_[i].at >= from && frames_[i].hash != frames_[i - 1].hash)
                last = frames_[i].at;
        return last;
    }
    std::optional<std::uint64_t> shownNow() const {
        if (frames_.empty())
            return std::nullopt;
        return frames_.back().hash;
    }
    // The window's first frame since `from` that shows what it shows now.
    double firstShowingNow(double from) const {
        double first = from;
        for (std::size_t i = frames_.size(); i-- > 0 && frames_[i].at >= from;) {
            if (frames_[i].hash != frames_.back().hash)
                break;
            first = frames_[i].at;
        }
        return first;
    }
    double firstDrawn(double from) const {
        for (const Frame& frame : frames_)
            if (frame.at >= from && !frame.plain)
                return frame.at;
        return from;
    }

private:
    void turn() {
        pollfd descriptors[2] = {{screen_.descriptor(), POLLIN, 0}, {program_.errors(), POLLIN, 0}};
        const double wait = std::max(0.0, nextPing_ - now());
        poll(descriptors, 2, int(wait * 1000) + 1);
        for (const std::string& line : program_.readLines())
            if (onLine)
                onLine(line);
        while (xcb_generic_event_t* event = xcb_poll_for_event(screen_.connection())) {
            handle(event);
            free(event);
        }
        if (xcb_connection_has_error(screen_.connection()))
            fail("the X connection broke");
        if (!pinged_)
            pinged_ = window_;
        if (pinged_ && now() >= nextPing_) {
            screen_.ping(pinged_, ++pingNumber_);
            pings_.sent(pingNumber_, now());
            nextPing_ = now() + pingEvery_;
        }
    }

    void handle(xcb_generic_event_t* event) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == screen_.damageEvent()) {
            xcb_damage_subtract(screen_.connection(), screen_.damage(), XCB_NONE, XCB_NONE);
            if (!window_)
                chooseWindow();
            if (window_)
                lookAtWindow();
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->data.data32[0] == screen_.pingAtom() && message->data.data32[2] == pinged_) {
                pings_.replied(message->data.data32[1], now());
                lastReplyAt_ = now();
            }
        } else if (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_PROPERTY_NOTIFY) {
            chooseWindow();
        }
    }

    void chooseWindow() {
        const std::vector<xcb_window_t> windows = screen_.windowsOf(program_.pid());
        const xcb_window_t chosen = windows.empty() ? 0 : windows.back();
        if (chosen != window_) {
            window_ = chosen;
            if (window_)
                lookAtWindow();
        }
    }

    void lookAtWindow() {
        const std::optional<Rectangle> place = screen_.placeOf(window_);
        if (!place)
            return;
        const std::optional<Frame> frame = screen_.look(window_, rowsPart(place->width, place->height));
        if (!frame)
            return;
        if (frames_.empty() || frames_.back().hash != frame->hash)
            frames_.push_back(*frame);
        if (save && *save && !(*save)->started() && !frame->plain)
            (*save)->start();
    }

    Screen& screen_;
    Program& program_;
    double pingEvery_;
    xcb_window_t window_ = 0;
    // The pings go to the program's first window, which stays until it ends:
    // one thread answers for all its windows, and a dialog that closes would
    // leave its pings unanswered for ever.
    xcb_window_t pinged_ = 0;
    std::vector<Frame> frames_;
    Pings pings_;
    std::uint32_t pingNumber_ = 0;
    double nextPing_ = 0;
    double lastReplyAt_ = 0;
};

void print(const std::string& name, double value) {
    std::printf("%s %.6f\n", name.c_str(), value);
    std::fflush(stdout);
}

// Keys of the register's menus and windows.
namespace key {
constexpr xcb_keysym_t f10 = 0xffc7, down = 0xff54, right = 0xff53, enter = 0xff0d, escape = 0xff1b;
constexpr xcb_keysym_t f = 0x66, s = 0x73, shcha = 0x6dd;
} // namespace key

// A step of the register: the keys (or click) that start it, then until
// the window settles on its result; prints how long that took and the
// longest unanswered interval meanwhile.
void step(Probe& probe, const std::string& name, const std::function<void()>& start, bool changesRows = true,
          double quiet = 0.3, double limit = 60) {
    const std::optional<std::uint64_t> before = probe.shownNow();
    const double started = now();
    start();
    const bool settled = probe.until(
        [&] { return (!changesRows || probe.shownNow() != before) && probe.settled(started, quiet); }, limit);
    if (!settled)
        std::fprintf(stderr, "ambulog-screen-probe: %s did not settle within %g s\n", name.c_str(), limit);
    print(name + "-settled", settled ? 1 : 0);
    const double ended = probe.lastChange(started);
    print(name + "-seconds", ended - started);
    print(name + "-unanswered", probe.pings().longestWait(started, now()));
}

// A file of the report saved through its dialog, into the folder the dialog
// offers ($HOME/Documents), under the name it offers: from the dialog's
// "Сохранить" until the file is there (it is written whole or not at all),
// for at most `limit` seconds: the PDF of a million calls takes minutes, and
// its pages are all alike.
void saveFromReport(Screen& screen, Probe& probe, const std::string& name, const std::function<void()>& open,
                    xcb_window_t report, double limit) {
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "Documents";
    std::filesystem::create_directories(folder);
    const auto saved = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == "." + name)
                return true;
        return false;
    };
    const double asked = now();
    open();
    probe.until([&] { return probe.window() != report; }, 30);
    probe.until([&] { return probe.settled(asked, 0.3); }, 30);
    const double saving = now();
    screen.key(key::enter);
    const bool done = probe.until(saved, limit);
    print(name + "-seconds", now() - saving);
    print(name + "-finished", done ? 1 : 0);
    print(name + "-unanswered", probe.pings().longestWait(saving, now()));
}

void walkRegister(Screen& screen, Probe& probe, Program& program, double exportSeconds) {
    // The five sorts of the first menu, each its item's place in the menu.
    for (int item = 1; item <= 5; ++item)
        step(probe, "sort-" + std::to_string(item), [&] {
            screen.key(key::f10);
            for (int down = 0; down < item; ++down)
                screen.key(key::down);
            screen.key(key::enter);
        });
    // A click on the title of the call's time sorts by that column.
    const std::optional<Rectangle> place = screen.placeOf(probe.window());
    step(probe, "title-sort", [&] { screen.click(place->x + 340, place->y + 120); });
    // The find line opens beside the search fields, above the rows.
    step(
        probe, "find-open", [&] { screen.key(key::f, true); }, false);
    step(
        probe, "find-key", [&] { screen.key(key::shcha); }, true, 0.3, 30);
    step(
        probe, "find-closed", [&] { screen.key(key::escape); }, true, 0.3, 30);
    const xcb_window_t register_ = probe.window();
    step(probe, "reports", [&] {
        screen.key(key::f10);
        for (int right = 0; right < 3; ++right)
            screen.key(key::right);
        screen.key(key::enter);
        probe.until([&] { return probe.window() != register_; }, 60);
    });
    const xcb_window_t report = probe.window();
    const std::optional<Rectangle> reportPlace = screen.placeOf(report);
    // "Сохранить CSV" stands third on the report window's tool bar.
    saveFromReport(
        screen, probe, "csv", [&] { screen.click(reportPlace->x + 190, reportPlace->y + 14); }, report, 600);
    saveFromReport(
        screen, probe, "pdf", [&] { screen.key(key::s, true); }, report, exportSeconds);
    print("memory-session", double(statusKilobytes(program.pid(), "VmHWM:")));
}

} // namespace

int main(int argc, char* argv[]) {
    bool walk = false;
    bool empty = false;
    double pingEvery = 0.005;
    double exportSeconds = 10;
    std::optional<Save> save;
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        const std::string option = argv[at];
        if (option == "--register")
            walk = true;
        else if (option == "--empty")
            empty = true;
        else if (option == "--save-on" && at + 1 < argc)
            save.emplace(argv[++at]);
        else if (option == "--ping-every" && at + 1 < argc)
            pingEvery = std::atof(argv[++at]) / 1000;
        else if (option == "--export-seconds" && at + 1 < argc)
            exportSeconds = std::atof(argv[++at]);
        else
            fail("usage: ambulog-screen-probe [--register | --empty] [--save-on DATABASE] [--ping-every MS] "
                 "[--export-seconds S] -- PROGRAM [ARGUMENT...]");
    }
    if (at + 1 >= argc)
        fail("no program given");

    Screen screen;
    screen.mapLetter(key::shcha);
    Program program(argv + at + 1);
    Probe probe(screen, program, pingEvery);
    probe.save = &save;
    double everyRowRead = 0;
    // The program's own lines go on to the probe's standard error, for the record.
    probe.onLine = [&](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        if (everyRowRead == 0 && line.find("every row read") != std::string::npos)
            everyRowRead = now();
    };

    // The first rows: the first frame with anything drawn where they lie.
    if (!probe.until(
            [&] {
                return probe.shownNow() && (empty || !probe.frames().back().plain) && probe.settled(0, 0.5);
            },
            60))
        fail("the window showed no rows: " + std::to_string(probe.frames().size()) + " frames, window " +
             std::to_string(probe.window()));
    const double firstRows = probe.firstDrawn(program.started());
    print("first-rows", firstRows - program.started());
    print("rows-settled", probe.firstShowingNow(program.started()) - program.started());
    print("open-unanswered", probe.pings().longestWait(program.started(), firstRows));
    print("memory-settled", double(statusKilobytes(program.pid(), "VmHWM:")));
    if (save)
        print("save-wait", save->waited());
    if (!walk)
        return 0;

    probe.until([&] { return everyRowRead != 0; }, 600);
    print("all-rows", everyRowRead - program.started());
    print("read-unanswered", probe.pings().longestWait(firstRows, everyRowRead));
    print("memory-all-rows", double(statusKilobytes(program.pid(), "VmHWM:")));
    walkRegister(screen, probe, program, exportSeconds);
    return 0;
}
