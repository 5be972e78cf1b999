// Preloaded into a program under test: records renames and the syncs of folders, and kills the program at a
// chosen step of a save.
//   QUV_SHIM_LOG       file that receives one line per call: "rename FROM TO" or "fsync-dir PATH"
//   QUV_SHIM_KILL_AT   "rename": SIGKILL right before a rename; "fsync": right before the sync of a regular file
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Record(const char *line)
{
    const char *log = getenv("QUV_SHIM_LOG");
    if (!log)
        return;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = write(fd, line, strlen(line));
    close(fd);
}

bool KillAt(const char *step)
{
    const char *at = getenv("QUV_SHIM_KILL_AT");
    return at && strcmp(at, step) == 0;
}

} // namespace

extern "C" int rename(const char *from, const char *to) noexcept
{
    char line[8192];
    snprintf(line, sizeof line, "rename %s %s\n", from, to);
    Record(line);
    if (KillAt("rename"))
        raise(SIGKILL);
    const auto real = reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

extern "C" int fsync(int fd)
{
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        char self[64], path[4096];
        snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(self, path, sizeof path - 1);
        path[length > 0 ? length : 0] = '\0';
        char line[8192];
        snprintf(line, sizeof line, "fsync-dir %s\n", path);
        Record(line);
    } else if (KillAt("fsync")) {
        raise(SIGKILL);
    }
    const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
