// WM_COPYDATA between processes (see copydata.h).
#include "copydata.h"
#include "file_place.h"
#include "internal.h"
#include "text_util.h"
#include "winapi/errors.h"
#include "winapi/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace winapi::detail {
namespace {

// Carries WM_COPYDATA from a window of one process to a window of another. Changes to a local
// window start, refresh or stop its listener, which is a socket plus an info file that other
// processes search. A background thread accepts connections and queues their messages;
// DeliverIncomingCopyData hands them to the window and writes the result back on the same
// connection. On the sending side FindForeignWindow makes a handle from a matching info file, and
// SendForeign turns that handle back into a socket path. The shared state sits in one CopyData
// under its lock, which is released while messages are read and window procedures run.
constexpr int kSendTimeoutMs = 5000;
// Bounds each blocking receive of the listener thread, which reads one connection at a time, so a
// silent sender cannot hold up the others for good.
constexpr int kReadTimeoutMs = 2000;

struct Listener {
    HWND hwnd = nullptr;
    int fd = -1;
    std::string socketPath;
    std::string infoPath;
};

// A message read in full and waiting for delivery. Its fd is still open because the sender waits
// on it for the result; whoever takes the entry from the queue must answer and close it.
struct Incoming {
    HWND hwnd = nullptr;
    int fd = -1;
    std::uint64_t wParam = 0;
    std::uint64_t dwData = 0;
    std::vector<std::uint8_t> data;
};

// A window of another process. The address of this record is used as its HWND, so the record must
// stay where it is for as long as the handle may be used; the map holds it by unique_ptr for that
// reason.
struct Foreign {
    std::string socketPath;
};

struct CopyData {
    std::mutex lock;
    std::map<HWND, Listener> listeners;
    std::deque<Incoming> incoming;
    std::map<std::string, std::unique_ptr<Foreign>> foreign; // by socket path
    // The listener thread polls end 0 and Wake writes to end 1. Both are -1 until the first window
    // starts listening.
    int wakePipe[2] = {-1, -1};
    bool threadStarted = false;
    bool exitHandler = false;
    // Numbers the file names, so that several windows of one process do not share a socket path.
    unsigned sequence = 0;
};

// The lock is held across fork, so a child never inherits it taken by a thread it does not have.
CopyData& Data()
{
    static CopyData* d = [] {
        auto* made = new CopyData;
        pthread_atfork([] { Data().lock.lock(); }, [] { Data().lock.unlock(); }, [] { Data().lock.unlock(); });
        return made;
    }();
    return *d;
}

// Names are stored as hex so that a newline inside a title cannot break the line layout of the
// info file: "J" becomes "4a", the high four bits first.
std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses Hex and expects its lowercase digits: "4a" gives 4 * 16 + 10 = 74, which is "J". An odd
// character at the end is ignored.
std::string Unhex(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        auto nibble = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
        out += static_cast<char>(nibble(s[i]) * 16 + nibble(s[i + 1]));
    }
    return out;
}

bool SetTimeouts(int fd, int ms)
{
    // Splits milliseconds into seconds and microseconds: 2500 would become 2 s and 500000 us.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// A stream socket may return fewer bytes than asked for, so this loops until n have arrived. False
// means the peer closed, the timeout passed or the read failed, and the buffer may then be partly
// filled.
bool ReadAll(int fd, void* buf, std::size_t n)
{
    auto* p = static_cast<std::uint8_t*>(buf);
    while (n) {
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const void* buf, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(buf);
    while (n) {
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE and by
        // default end the process; this way send just fails.
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    // Lowest byte first, whatever the machine's own order: 0x0102 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& b, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t Get(const std::uint8_t* p, int bytes)
{
    std::uint64_t v = 0;
    // Starts at the highest byte and shifts it up as the lower ones follow: 02 01 gives 0x01, then
    // 0x0102.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The fields start at offsets 0, 4, 8, 12, 20 and 28, 32 bytes in all. Receive reads them at these
// offsets, so SendForeign must append them in the same order and widths.
constexpr std::size_t kHeaderSize = 4 + 4 + 4 + 8 + 8 + 4;

bool FolderIsPrivate(const std::string& dir)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test below.
    if (lstat(dir.c_str(), &st) != 0) return false;
    // Any permission for group or others disqualifies the folder: 0700 passes, 0750 does not.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

void Wake()
{
    auto& d = Data();
    if (d.wakePipe[1] >= 0) {
        char c = 1;
        // The result can be ignored: the pipe does not block, and when it is full the thread
        // already has a wake-up waiting.
        ssize_t r = write(d.wakePipe[1], &c, 1);
        (void)r;
    }
}

// Reads one message from a new connection and queues it for the main thread.
void Receive(int fd, HWND hwnd)
{
    if (!PeerIsSameUser(fd)) {
        std::fprintf(stderr, "winapi: WM_COPYDATA from another user refused\n");
        close(fd);
        return;
    }
    SetTimeouts(fd, kReadTimeoutMs);
    std::uint8_t header[kHeaderSize];
    if (!ReadAll(fd, header, sizeof header) || Get(header, 4) != kCopyDataMagic || Get(header + 4, 4) != kCopyDataVersion ||
        Get(header + 8, 4) != WM_COPYDATA) {
        close(fd);
        return;
    }
    std::uint64_t size = Get(header + 28, 4);
    // Checked before the buffer is sized, so a length taken from the wire allocates at most
    // kMaxCopyData bytes (1 MiB).
    if (size > kMaxCopyData) {
        std::fprintf(stderr, "winapi: WM_COPYDATA of %llu bytes refused\n", static_cast<unsigned long long>(size));
        close(fd);
        return;
    }
    Incoming in;
    in.hwnd = hwnd;
    // From here the success path leaves the descriptor open; DeliverIncomingCopyData closes it
    // after the reply.
    in.fd = fd;
    in.wParam = Get(header + 12, 8);
    in.dwData = Get(header + 20, 8);
    in.data.resize(static_cast<std::size_t>(size));
    if (size && !ReadAll(fd, in.data.data(), in.data.size())) {
        close(fd);
        return;
    }
    {
        auto& d = Data();
        std::lock_guard<std::mutex> guard(d.lock);
        d.incoming.push_back(std::move(in));
    }
    // Called once the message is queued and the lock released, so a thread that wakes up finds it
    // there.
    native::Current().Wake();
}

// Runs on the detached thread. Each round polls a fresh list of sockets: slot 0 is the wake pipe,
// and owners[i] is the window that belongs to fds[i].
void ListenLoop()
{
    auto& d = Data();
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<HWND> owners;
        fds.push_back(pollfd{d.wakePipe[0], POLLIN, 0});
        owners.push_back(nullptr);
        {
            // The list is copied under the lock because poll waits without it, and windows may
            // start or stop listening meanwhile.
            std::lock_guard<std::mutex> guard(d.lock);
            for (auto& [h, l] : d.listeners) {
                fds.push_back(pollfd{l.fd, POLLIN, 0});
                owners.push_back(h);
            }
        }
        int r = poll(fds.data(), fds.size(), -1);
        if (r < 0 && errno != EINTR) return;
        // Empties the pipe so that the next poll can sleep again. More than 64 waiting bytes only
        // cause another round.
        if (fds[0].revents & POLLIN) {
            char buf[64];
            ssize_t n = read(d.wakePipe[0], buf, sizeof buf);
            (void)n;
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            int client;
            {
                std::lock_guard<std::mutex> guard(d.lock);
                auto it = d.listeners.find(owners[i]);
                if (it == d.listeners.end() || it->second.fd != fds[i].fd) continue; // closed meanwhile
                // Accepting under the lock keeps StopListening from closing the socket between the
                // check above and this call.
                client = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            }
            // The lock must be free here, since Receive takes it itself to queue the message and
            // it is not recursive.
            if (client >= 0) Receive(client, owners[i]);
        }
    }
}

void RemoveFiles(const Listener& l)
{
    unlink(l.infoPath.c_str());
    unlink(l.socketPath.c_str());
}

// The caller holds the lock. A window that does not listen is left alone, so this may be called
// for any window. The final Wake makes the thread poll again without the closed socket.
void StopListening(CopyData& d, HWND hwnd)
{
    auto it = d.listeners.find(hwnd);
    if (it == d.listeners.end()) return;
    RemoveFiles(it->second);
    close(it->second.fd);
    d.listeners.erase(it);
    Wake();
}

void CleanUpAtExit()
{
    auto& d = Data();
    std::lock_guard<std::mutex> guard(d.lock);
    // Only the files need removing, as they would outlive the process; the system closes the
    // sockets itself.
    for (auto& [h, l] : d.listeners) RemoveFiles(l);
}

// Writes three lines: the process number, the class in hex and the title in hex. FindForeignWindow
// reads them in this order.
bool WriteInfo(const Listener& l, const std::string& className, const std::string& title)
{
    const std::string text = std::to_string(getpid()) + "\n" + Hex(className) + "\n" + Hex(title) + "\n";
    return ZizSaveFile(l.infoPath, text.data(), text.size(), 0, false);
}

// The caller holds the lock. On failure no listener is recorded, and the socket and files made so
// far are removed.
bool StartListening(CopyData& d, HWND hwnd, const std::string& className, const std::string& title)
{
    std::string dir = CopyDataFolder();
    if (dir.empty()) return false;
    Listener l;
    l.hwnd = hwnd;
    // For process 300 and sequence 2 the files are w300-2.sock and w300-2.info. The sequence moves
    // on even when a later step fails.
    std::string base = dir + "/w" + std::to_string(getpid()) + "-" + std::to_string(++d.sequence);
    l.socketPath = base + ".sock";
    l.infoPath = base + ".info";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must fit with its terminating zero, so one as long as sun_path is already too long.
    if (l.socketPath.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, l.socketPath.c_str(), l.socketPath.size() + 1);
    l.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l.fd < 0) return false;
    // A socket file left by an earlier process with the same number would make bind fail.
    unlink(l.socketPath.c_str());
    // The info file is written last, so other processes can find the window only once its socket
    // accepts connections.
    if (bind(l.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(l.socketPath.c_str(), 0600) != 0 ||
        listen(l.fd, 16) != 0 || !WriteInfo(l, className, title)) {
        close(l.fd);
        RemoveFiles(l);
        return false;
    }
    // Made once, before the thread that polls it starts, and shared by all later listeners.
    if (d.wakePipe[0] < 0 && pipe2(d.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(l.fd);
        RemoveFiles(l);
        return false;
    }
    d.listeners[hwnd] = l;
    if (!d.exitHandler) {
        d.exitHandler = true;
        std::atexit(CleanUpAtExit);
    }
    if (!d.threadStarted) {
        d.threadStarted = true;
        std::thread(ListenLoop).detach();
    } else {
        // A running thread is asleep on its old list and would not notice the new socket without
        // this.
        Wake();
    }
    return true;
}

// Signal 0 delivers nothing and only tests whether the process exists; EPERM means that it does
// but belongs to another user.
bool ProcessAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Whether a window's socket still takes connections. A process number alone does not tell: once
// a viewer is killed its number may be given to another program. The probe is closed at once,
// and the window's listener drops it unread.
bool Listening(const std::string& socketPath)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true; // cannot tell: kept
    // Only these errors show that nobody listens. Others, such as EAGAIN when the queue of
    // connections is full, leave the window counted as alive.
    const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
                         (errno == ECONNREFUSED || errno == ENOENT || errno == ENOTSOCK);
    close(fd);
    return !refused;
}

// Removes both files of a window's entry whose window is gone.
void RemoveEntry(const std::string& socketPath)
{
    // Cuts the 5 characters of ".sock", so the path must end in it.
    const std::string base = socketPath.substr(0, socketPath.size() - 5);
    unlink((base + ".info").c_str());
    unlink(socketPath.c_str());
}

} // namespace

std::string CopyDataFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir;
    // The runtime folder is used only when its path is absolute and it is private itself;
    // otherwise the folder goes under /tmp with the user's number in its name.
    if (runtime && *runtime == '/' && FolderIsPrivate(runtime)) dir = std::string(runtime) + "/ziz-winapi";
    else dir = "/tmp/ziz-winapi-" + std::to_string(geteuid());
    // A folder that exists already is accepted here, whoever made it; the check below decides
    // whether it may be used.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (!FolderIsPrivate(dir)) {
        // Atomic because several threads may get here; the message is printed once per process.
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) std::fprintf(stderr, "winapi: %s is not a private folder; no WM_COPYDATA\n", dir.c_str());
        return {};
    }
    return dir;
}

std::string CopyDataSocketPath(HWND hwnd)
{
    auto& d = Data();
    std::lock_guard<std::mutex> guard(d.lock);
    auto it = d.listeners.find(hwnd);
    return it == d.listeners.end() ? std::string() : it->second.socketPath;
}

bool PeerIsSameUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so the answer does not depend on anything the peer
    // sends.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == geteuid();
}

void CopyDataWindowChanged(HWND hwnd)
{
    Window* w = FindLocal(hwnd);
    if (!w) return;
    // Child windows and windows without a title are not offered to other processes, so a window
    // that loses its title stops listening.
    bool wanted = !(w->style & WS_CHILD) && !w->title.empty();
    std::string className = w->windowClass->name, title = w->title;
    auto& d = Data();
    std::lock_guard<std::mutex> guard(d.lock);
    auto it = d.listeners.find(hwnd);
    if (!wanted) {
        StopListening(d, hwnd);
        return;
    }
    // The socket and its path stay the same when only the title changes, so handles other
    // processes hold keep working.
    if (it != d.listeners.end()) {
        WriteInfo(it->second, className, title);
        return;
    }
    StartListening(d, hwnd, className, title);
}

void CopyDataWindowDestroyed(HWND hwnd)
{
    auto& d = Data();
    std::lock_guard<std::mutex> guard(d.lock);
    StopListening(d, hwnd);
}

bool DeliverIncomingCopyData()
{
    auto& d = Data();
    bool any = false;
    for (;;) {
        Incoming in;
        {
            // Held only to take one message out. The window procedure called below may itself
            // create windows or send messages, which needs this lock.
            std::lock_guard<std::mutex> guard(d.lock);
            if (d.incoming.empty()) break;
            in = std::move(d.incoming.front());
            d.incoming.pop_front();
        }
        any = true;
        std::int64_t result = 0;
        // A window destroyed while its message was queued gets nothing, but the sender still
        // receives a 0 instead of waiting for its timeout.
        if (FindLocal(in.hwnd)) {
            COPYDATASTRUCT cds{};
            cds.dwData = static_cast<ULONG_PTR>(in.dwData);
            cds.cbData = static_cast<DWORD>(in.data.size());
            // Points into this message's own buffer, so the window procedure must copy what it
            // wants to keep.
            cds.lpData = in.data.empty() ? nullptr : in.data.data();
            result = Send(in.hwnd, WM_COPYDATA, static_cast<WPARAM>(in.wParam), reinterpret_cast<LPARAM>(&cds));
        }
        std::vector<std::uint8_t> reply;
        Put64(reply, static_cast<std::uint64_t>(result));
        WriteAll(in.fd, reply.data(), reply.size());
        close(in.fd);
    }
    return any;
}

// Finds a window of another process by class, ignoring case, and by exact title; a null argument
// matches anything. The first match in sorted file name order wins, and as names sort as text,
// w10-1 comes before w9-1.
HWND FindForeignWindow(const char* className, const char* title)
{
    std::string dir = CopyDataFolder();
    if (dir.empty()) return nullptr;
    DIR* folder = opendir(dir.c_str());
    if (!folder) return nullptr;
    std::vector<std::string> infos;
    while (dirent* e = readdir(folder)) {
        std::string name = e->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".info") == 0) infos.push_back(name);
    }
    closedir(folder);
    std::sort(infos.begin(), infos.end());
    for (const std::string& name : infos) {
        std::string infoPath = dir + "/" + name;
        std::string socketPath = infoPath.substr(0, infoPath.size() - 5) + ".sock";
        // Read through the walk, bounded: a pipe or a device in an entry's place is passed over.
        std::string info;
        if (!winapi::detail::ReadSmallFile(infoPath, 32768, info)) continue;
        std::istringstream in(info);
        std::string pidText, cls, ttl;
        if (!std::getline(in, pidText) || !std::getline(in, cls) || !std::getline(in, ttl)) continue;
        // The limits apply to the hex text, so they allow 1024 bytes of class name and 4096 of
        // title.
        if (cls.size() > 2048 || ttl.size() > 8192) continue;
        // The whole line is the number; one that no process can have names a dead one.
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
        if (error != std::errc() || end != pidText.data() + pidText.size()) pid = 0;
        if (pid == getpid()) continue; // this process's windows were searched already
        const bool wanted = (!className || EqualsNoCase(Unhex(cls), className)) && (!title || Unhex(ttl) == title);
        // An entry is checked by its socket: that of a window searched for, and that of a
        // process that seems gone; one whose socket takes no connection is removed.
        if (!wanted && ProcessAlive(pid)) continue;
        if (!Listening(socketPath)) {
            RemoveEntry(socketPath);
            continue;
        }
        if (!wanted) continue;
        auto& d = Data();
        std::lock_guard<std::mutex> guard(d.lock);
        // The socket path is the key, so finding the same window again returns the same handle.
        auto& f = d.foreign[socketPath];
        if (!f) {
            f = std::make_unique<Foreign>();
            f->socketPath = socketPath;
        }
        return reinterpret_cast<HWND>(f.get());
    }
    return nullptr;
}

// Sets handled to false only when hwnd is not a handle from FindForeignWindow. After that it stays
// true even if sending fails, and the result is then 0.
LRESULT SendForeign(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = false;
    std::string path;
    {
        auto& d = Data();
        std::lock_guard<std::mutex> guard(d.lock);
        for (auto& [p, f] : d.foreign) {
            if (reinterpret_cast<HWND>(f.get()) == hwnd) path = p;
        }
    }
    if (path.empty()) return 0;
    handled = true;
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // Only WM_COPYDATA carries its data across processes.
    if (msg != WM_COPYDATA || !cds || cds->cbData > kMaxCopyData || (cds->cbData && !cds->lpData)) return 0;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return 0;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    SetTimeouts(fd, kSendTimeoutMs);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ECONNREFUSED) RemoveEntry(path); // a window whose process ended
        close(fd);
        return 0;
    }
    // The receiver checks the sender in the same way; here it happens before any of the data
    // leaves this process.
    if (!PeerIsSameUser(fd)) {
        close(fd);
        return 0;
    }
    std::vector<std::uint8_t> frame;
    Put32(frame, kCopyDataMagic);
    Put32(frame, kCopyDataVersion);
    Put32(frame, WM_COPYDATA);
    Put64(frame, wParam);
    Put64(frame, cds->dwData);
    Put32(frame, cds->cbData);
    const auto* bytes = static_cast<const std::uint8_t*>(cds->lpData);
    if (cds->cbData) frame.insert(frame.end(), bytes, bytes + cds->cbData);
    std::uint8_t reply[8];
    LRESULT result = 0;
    // Waits for the other window's procedure to finish. If no answer comes within kSendTimeoutMs
    // the result stays 0, which looks the same as a procedure that returned 0.
    if (WriteAll(fd, frame.data(), frame.size()) && ReadAll(fd, reply, sizeof reply)) {
        result = static_cast<LRESULT>(Get(reply, 8));
    }
    close(fd);
    return result;
}

} // namespace winapi::detail
