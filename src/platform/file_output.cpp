#include "platform/file_output.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <system_error>

#include <fmt/format.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace raid::platform {

namespace {

namespace fs = std::filesystem;

// Links followed before a path counts as a loop, as the system counts them.
constexpr int kMaxLinks = 40;
// Temporary names are tried until one is free.
constexpr int kTemporaryNameTries = 100;
constexpr std::size_t kTemporaryRandomChars = 6;
constexpr std::string_view kTemporarySuffix = ".part";
constexpr std::string_view kNameChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Writes of at most this many bytes at a time (the Windows call takes an unsigned int).
constexpr std::size_t kMaxWriteChunk = 1U << 30;

// Paths naming a stream the process already holds: written directly, as the stream they are,
// whatever lies behind them. An entry ending in '/' covers every path below it.
constexpr std::string_view kStreamPaths[] = {"/dev/stdout", "/dev/stderr", "/dev/fd/",
                                             "/proc/self/fd/"};

enum class Route { kReplace, kDirect, kRefuse };

struct KindRoute {
    fs::file_type type;
    Route route;
    std::string_view refusal;  // the cause given when refused
};

// How each kind of file is written; kinds not listed are refused with kOtherKind.
constexpr KindRoute kRoutes[] = {
    {fs::file_type::not_found, Route::kReplace, ""},
    {fs::file_type::regular, Route::kReplace, ""},
    {fs::file_type::character, Route::kDirect, ""},
    {fs::file_type::fifo, Route::kDirect, ""},
    {fs::file_type::directory, Route::kRefuse, "it is a directory"},
    {fs::file_type::block, Route::kRefuse, "it is a block device"},
    {fs::file_type::socket, Route::kRefuse, "it is a socket"},
};
constexpr std::string_view kOtherKind = "it is not a regular file";

std::string SystemText(int error) {
    return std::generic_category().message(error);
}

bool IsStreamPath(const fs::path& path) {
    const std::string text = path.generic_string();
    return std::any_of(std::begin(kStreamPaths), std::end(kStreamPaths),
                       [&text](std::string_view stream) {
                           return stream.ends_with('/') ? text.starts_with(stream) : text == stream;
                       });
}

// Where a path leads: the file behind its symbolic links and that file's kind, or a stream.
struct Destination {
    fs::path path;
    fs::file_type type = fs::file_type::none;
    bool stream = false;
};

std::optional<Destination> Follow(fs::path path, std::string& error) {
    for (int links = 0; links <= kMaxLinks; ++links) {
        if (IsStreamPath(path)) {
            return Destination{path, fs::file_type::none, true};
        }
        std::error_code code;
        const fs::file_status status = fs::symlink_status(path, code);
        if (code && status.type() != fs::file_type::not_found) {
            error = code.message();
            return std::nullopt;
        }
        if (status.type() != fs::file_type::symlink) {
            return Destination{path, status.type(), false};
        }
        const fs::path link = fs::read_symlink(path, code);
        if (code) {
            error = code.message();
            return std::nullopt;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
    return std::nullopt;
}

fs::path TemporaryName(const fs::path& target, std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
    std::string name = target.filename().string() + ".";
    for (std::size_t i = 0; i < kTemporaryRandomChars; ++i) {
        name += kNameChars[pick(random)];
    }
    name += kTemporarySuffix;
    return target.parent_path() / name;
}

// The operating system's side: descriptors that do not survive a program start.
#ifdef _WIN32

int OpenDirect(const fs::path& path) {
    return _wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT);
}

int CreateNew(const fs::path& path, FileOutput::Access /*access*/) {
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

// Ownership and permissions of a replaced file live in its access list, which a new file in
// the same folder inherits; so does who may read a private one.
void TakeOverAttributes(int /*descriptor*/, const fs::path& /*replaced*/,
                        FileOutput::Access /*access*/) {}

long WriteSome(int descriptor, const void* data, std::size_t size) {
    return _write(descriptor, data, static_cast<unsigned int>(size));
}

bool SyncDescriptor(int descriptor) {
    return _commit(descriptor) == 0;
}

int CloseFileDescriptor(int descriptor) {
    return _close(descriptor);
}

void RemoveFile(const fs::path& path) {
    _wunlink(path.c_str());
}

// Renames `from` over `to` in one step; empty text or the cause.
std::string ReplaceWith(const fs::path& from, const fs::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    return std::system_category().message(static_cast<int>(GetLastError()));
}

#else

int OpenDirect(const fs::path& path) {
    return open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
}

constexpr mode_t kSharedMode = 0666;   // before the user's umask
constexpr mode_t kPrivateMode = 0600;  // the owner reads and writes, nobody else

int CreateNew(const fs::path& path, FileOutput::Access access) {
    const mode_t mode = access == FileOutput::Access::kPrivate ? kPrivateMode : kSharedMode;
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
}

// The new file keeps the owner and permissions of the one it replaces; a private file stays
// private whatever the old one allowed. Changing the owner works only for root; otherwise the
// file stays the writer's.
void TakeOverAttributes(int descriptor, const fs::path& replaced, FileOutput::Access access) {
    struct stat old {};
    if (stat(replaced.c_str(), &old) != 0) {
        return;
    }
    (void)fchown(descriptor, old.st_uid, old.st_gid);
    if (access == FileOutput::Access::kPrivate) {
        (void)fchmod(descriptor, kPrivateMode);
    } else {
        (void)fchmod(descriptor, old.st_mode & 07777);
    }
}

long WriteSome(int descriptor, const void* data, std::size_t size) {
    return write(descriptor, data, size);
}

bool SyncDescriptor(int descriptor) {
    return fsync(descriptor) == 0;
}

int CloseFileDescriptor(int descriptor) {
    return close(descriptor);
}

void RemoveFile(const fs::path& path) {
    unlink(path.c_str());
}

std::string ReplaceWith(const fs::path& from, const fs::path& to) {
    if (rename(from.c_str(), to.c_str()) != 0) {
        return SystemText(errno);
    }
    // Makes the new directory entry durable. The file is already replaced; should this fail,
    // the worst a power cut can do is bring the previous version back.
    const fs::path parent = to.parent_path();
    const int directory =
        open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return {};
}

#endif

}  // namespace

std::unique_ptr<FileOutput> FileOutput::Open(const fs::path& path, std::string& error,
                                             Access access) {
    const std::optional<Destination> destination = Follow(path, error);
    if (!destination) {
        return nullptr;
    }
    Route route = Route::kDirect;
    if (!destination->stream) {
        const auto kind =
            std::find_if(std::begin(kRoutes), std::end(kRoutes),
                         [&](const KindRoute& k) { return k.type == destination->type; });
        if (kind == std::end(kRoutes)) {
            error = kOtherKind;
            return nullptr;
        }
        if (kind->route == Route::kRefuse) {
            error = kind->refusal;
            return nullptr;
        }
        route = kind->route;
    }

    if (route == Route::kDirect) {
        errno = 0;
        const int descriptor = OpenDirect(destination->path);
        if (descriptor < 0) {
            error = SystemText(errno);
            return nullptr;
        }
        return std::unique_ptr<FileOutput>(new FileOutput(destination->path, {}, descriptor));
    }

    std::mt19937 random(std::random_device{}());
    for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
        const fs::path temporary = TemporaryName(destination->path, random);
        errno = 0;
        const int descriptor = CreateNew(temporary, access);
        if (descriptor >= 0) {
            if (destination->type == fs::file_type::regular) {
                TakeOverAttributes(descriptor, destination->path, access);
            }
            return std::unique_ptr<FileOutput>(
                new FileOutput(destination->path, temporary, descriptor));
        }
        if (errno != EEXIST) {
            error = SystemText(errno);
            return nullptr;
        }
    }
    error = SystemText(EEXIST);
    return nullptr;
}

FileOutput::~FileOutput() {
    Close();
    if (!committed_ && !temporary_.empty()) {
        RemoveFile(temporary_);
    }
}

void FileOutput::Close() {
    if (descriptor_ >= 0) {
        CloseFileDescriptor(descriptor_);
        descriptor_ = -1;
    }
}

bool FileOutput::Write(std::span<const std::uint8_t> bytes, std::string& error) {
    return WriteBytes(bytes.data(), bytes.size(), error);
}

bool FileOutput::Write(std::string_view text, std::string& error) {
    return WriteBytes(text.data(), text.size(), error);
}

bool FileOutput::WriteBytes(const void* data, std::size_t size, std::string& error) {
    if (descriptor_ < 0) {
        error = SystemText(EBADF);
        return false;
    }
    const auto* next = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        errno = 0;
        const long written = WriteSome(descriptor_, next, std::min(size, kMaxWriteChunk));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that takes nothing without an error means the device is full.
            error = SystemText(written < 0 ? errno : ENOSPC);
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool FileOutput::Commit(std::string& error) {
    if (descriptor_ < 0) {
        error = SystemText(EBADF);
        return false;
    }
    if (direct()) {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        errno = 0;
        if (CloseFileDescriptor(descriptor) != 0) {
            error = SystemText(errno);
            return false;
        }
        committed_ = true;
        return true;
    }
    errno = 0;
    if (!SyncDescriptor(descriptor_)) {
        error = SystemText(errno);
        return false;
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    errno = 0;
    if (CloseFileDescriptor(descriptor) != 0) {
        error = SystemText(errno);
        return false;
    }
    if (const std::string failure = ReplaceWith(temporary_, target_); !failure.empty()) {
        error = fmt::format("cannot rename {} over it: {}", temporary_.string(), failure);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace raid::platform
