// The one file writer: what it replaces, what it writes directly and what it refuses.
#include "platform/file_output.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace raid::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Each test gets its own directory under the system temp folder, named with a random number so
// concurrent runs do not collide. The destructor uses the error_code overload of remove_all so a
// failed cleanup cannot throw out of a destructor.
class FileOutputTest : public ::testing::Test {
  protected:
    FileOutputTest()
        : directory_(fs::temp_directory_path() /
                     fmt::format("raid-file-output-{}", std::random_device{}())) {
        fs::create_directories(directory_);
    }
    ~FileOutputTest() override {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    fs::path Path(const std::string& name) const { return directory_ / name; }
    // Reads the file as raw bytes. A file that cannot be opened reads as an empty string rather
    // than failing the test here.
    static std::string Bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
    // disk before the next line looks. An existing file is truncated first.
    static void Put(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Names come back in directory iteration order, which is unspecified. That is why ordered
    // matchers are used on it only where a single entry is expected.
    std::vector<std::string> Entries(const fs::path& directory) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    // Writes `text` to `path` and commits it; the error text on failure.
    static std::optional<std::string> WriteWhole(const fs::path& path, const std::string& text) {
        // The checks short-circuit: an Open, Write or Commit failure stops at that step, and its
        // text is what comes back.
        std::string error;
        auto out = FileOutput::Open(path, error);
        if (!out || !out->Write(text, error) || !out->Commit(error)) {
            return error;
        }
        return std::nullopt;
    }

    fs::path directory_;
};

// Our open descriptors and what they refer to.
using Descriptors = std::set<std::pair<int, fs::path>>;
// Each entry of /proc/self/fd is named by the descriptor number and links to what it refers to.
// Keying on the pair means a number reused for another file counts as a new descriptor.
Descriptors OpenDescriptors() {
    Descriptors descriptors;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        descriptors.emplace(std::stoi(entry.path().filename().string()),
                            fs::read_symlink(entry.path(), error));
    }
    return descriptors;
}

// Whether every descriptor opened since `before` is closed when a program starts; nullopt
// when none was opened. (The listing's own descriptor is closed by the time it is looked at.)
std::optional<bool> NewDescriptorsCloseOnExec(const Descriptors& before) {
    // Starts empty, so it stays nullopt when nothing new is open. value_or(true) lets the first
    // new descriptor decide, and each later one can only turn it false: one descriptor with
    // FD_CLOEXEC then one without gives true, then false.
    std::optional<bool> all;
    for (const auto& descriptor : OpenDescriptors()) {
        const int flags = fcntl(descriptor.first, F_GETFD);
        // A negative F_GETFD result means the descriptor closed after the listing, as the
        // listing's own one has, so it is skipped.
        if (!before.contains(descriptor) && flags >= 0) {
            all = all.value_or(true) && (flags & FD_CLOEXEC) != 0;
        }
    }
    return all;
}

TEST_F(FileOutputTest, RegularFileIsReplacedOnlyByCommit) {
    const fs::path target = Path("flash.bin");
    Put(target, "old");
    // Mode 0640 differs from what a new file would get, so the last check shows the mode was
    // carried over.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    std::string error;
    // Taken before Open, so only the descriptors Open itself makes are checked for close-on-exec.
    const Descriptors before = OpenDescriptors();
    auto out = FileOutput::Open(target, error);
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(NewDescriptorsCloseOnExec(before), true);
    // A regular file is not written in place: writes go to the temporary until Commit.
    EXPECT_FALSE(out->direct());
    EXPECT_EQ(out->temporary().parent_path(), directory_);  // beside it: the same filesystem
    ASSERT_TRUE(out->Write(std::string("new content"), error)) << error;
    EXPECT_EQ(Bytes(target), "old");  // nothing shows before the commit

    ASSERT_TRUE(out->Commit(error)) << error;
    EXPECT_EQ(Bytes(target), "new content");
    // Only the target is left, so the temporary was renamed onto it rather than left beside it.
    EXPECT_THAT(Entries(directory_), ElementsAre("flash.bin"));
    // The new file keeps the permissions of the one it replaced.
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileOutputTest, APrivateFileIsTheOwnersAloneFromItsCreationOn) {
    const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
    const struct {
        const char* name;
        std::optional<fs::perms> before;  // the file replaced, if any
    } cases[] = {
        {"new.conf", std::nullopt},
        {"shared.conf", owner | fs::perms::group_read | fs::perms::others_read},
        {"open.conf", fs::perms::all},
    };
    // Whatever the user's mask, nobody else may read.
    struct OpenMask {
        // A zero mask would let a newly created file be readable by all, so an owner-only mode
        // must come from the writer itself. The destructor restores the mask even when an ASSERT
        // returns early.
        mode_t before = umask(0);
        ~OpenMask() { umask(before); }
    } open_mask;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = Path(c.name);
        // The first case has no file to replace; the other two start wider than owner-only, and
        // that wider mode must not be inherited.
        if (c.before) {
            Put(target, "old");
            fs::permissions(target, *c.before);
        }
        std::string error;
        auto out = FileOutput::Open(target, error, FileOutput::Access::kPrivate);
        ASSERT_TRUE(out) << error;
        // The temporary is already owner-only before any secret is written into it.
        EXPECT_EQ(fs::status(out->temporary()).permissions(), owner);
        ASSERT_TRUE(out->Write(std::string("secret"), error)) << error;
        ASSERT_TRUE(out->Commit(error)) << error;
        EXPECT_EQ(fs::status(target).permissions(), owner);
    }
}

TEST_F(FileOutputTest, MissingFileIsCreatedAndNothingStaysWithoutCommit) {
    const fs::path target = Path("new.log");
    {
        std::string error;
        auto out = FileOutput::Open(target, error);
        ASSERT_TRUE(out) << error;
        ASSERT_TRUE(out->Write(std::string("half"), error)) << error;
    }
    EXPECT_THAT(Entries(directory_), ::testing::IsEmpty());  // abandoned: no file, no leftover

    EXPECT_EQ(WriteWhole(target, "line\r\n"), std::nullopt);
    EXPECT_EQ(Bytes(target), "line\r\n");
    // symlink_status shows the target was made as a regular file, not as a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
}

TEST_F(FileOutputTest, SymlinkStaysAndTheFileItLeadsToIsReplaced) {
    fs::create_directories(Path("real"));
    const fs::path file = Path("real") / "flash.bin";
    Put(file, "old");
    // A relative link is resolved from the link's own folder, so the writer must not resolve it
    // against the working directory.
    fs::create_symlink("real/flash.bin", Path("link"));  // relative, as users make them
    fs::create_symlink("link", Path("link-to-link"));
    fs::create_symlink("real/later.bin", Path("dangling"));

    EXPECT_EQ(WriteWhole(Path("link-to-link"), "new"), std::nullopt);
    // The links themselves are left as links; only the file at the end of the chain changes.
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_TRUE(fs::is_symlink(Path("link-to-link")));
    EXPECT_EQ(Bytes(file), "new");

    // A link to a file not there yet creates that file.
    EXPECT_EQ(WriteWhole(Path("dangling"), "created"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(Path("dangling")));
    EXPECT_EQ(Bytes(Path("real") / "later.bin"), "created");
    // The temporary made in real/ for each write is gone, and nothing besides the two files
    // remains.
    EXPECT_THAT(Entries(Path("real")), UnorderedElementsAre("flash.bin", "later.bin"));
}

// Renaming over a device node or a FIFO would put a regular file in its place.
TEST_F(FileOutputTest, CharacterDevicesAreWrittenDirectly) {
    std::string error;
    const Descriptors before = OpenDescriptors();
    auto out = FileOutput::Open("/dev/null", error);
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(NewDescriptorsCloseOnExec(before), true);
    EXPECT_TRUE(out->direct());
    // A whole page of bytes passes to the device in one write.
    ASSERT_TRUE(out->Write(std::string(4096, 'x'), error)) << error;
    ASSERT_TRUE(out->Commit(error)) << error;
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));

    // A write the device refuses is reported with its cause.
    out = FileOutput::Open("/dev/full", error);
    ASSERT_TRUE(out) << error;
    EXPECT_FALSE(out->Write(std::string(16, 'x'), error));
    EXPECT_EQ(error, std::make_error_code(std::errc::no_space_on_device).message());
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/full")));

    // The process's own streams are written as they are, whatever lies behind them.
    out = FileOutput::Open("/dev/stdout", error);
    ASSERT_TRUE(out) << error;
    EXPECT_TRUE(out->direct());
    EXPECT_TRUE(out->Commit(error)) << error;
}

TEST_F(FileOutputTest, FifoIsWrittenDirectly) {
    const fs::path fifo = Path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO blocks until both ends are open, and the writer cannot finish without a
    // reader draining it, so the reader must run on its own thread.
    std::thread reader([&] { received = Bytes(fifo); });
    const std::string text(100000, 'f');  // more than a pipe holds at once
    EXPECT_EQ(WriteWhole(fifo, text), std::nullopt);
    // Joined before comparing, so received is complete and no longer touched by the thread.
    reader.join();
    EXPECT_EQ(received, text);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_THAT(Entries(directory_), ElementsAre("pipe"));
}

TEST_F(FileOutputTest, DirectoriesAndOtherKindsAreRefused) {
    fs::create_directories(Path("folder") / "inside");
    const fs::path socket_path = Path("socket");
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most size minus one characters are copied into the zeroed address, so sun_path always
    // ends in a null.
    socket_path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    // bind creates the socket file on disk that the writer must refuse.
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    fs::create_symlink("folder", Path("folder-link"));

    struct Case {
        fs::path path;
        const char* error;
    };
    // The link to a folder is followed and refused as the directory it leads to. A missing parent
    // folder gives the system's own message.
    const Case cases[] = {
        {Path("folder"), "it is a directory"},
        {Path("folder-link"), "it is a directory"},
        {socket_path, "it is a socket"},
        {Path("missing") / "file", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(FileOutput::Open(c.path, error), nullptr);
        EXPECT_EQ(error, c.error);
    }
    close(sock);
    // Refused opens touch nothing: the folder keeps its contents, and no temporary is left beside
    // any case.
    EXPECT_TRUE(fs::is_directory(Path("folder") / "inside"));
    EXPECT_THAT(Entries(directory_), UnorderedElementsAre("folder", "folder-link", "socket"));
}

// Root may make device nodes: a block device (a disk) is never written, a character device
// anywhere stays one.
TEST_F(FileOutputTest, DeviceNodesStayDeviceNodes) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making device nodes needs root";
    }
    const fs::path block = Path("disk");
    const fs::path null = Path("null");
    ASSERT_EQ(mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    std::string error;
    // A block device is refused outright, not written directly like a character device.
    EXPECT_EQ(FileOutput::Open(block, error), nullptr);
    EXPECT_EQ(error, "it is a block device");
    EXPECT_EQ(WriteWhole(null, "bytes"), std::nullopt);
    EXPECT_TRUE(fs::is_block_file(fs::symlink_status(block)));
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(null)));
    // Both nodes are still in place, and no temporary was left next to them.
    EXPECT_THAT(Entries(directory_), UnorderedElementsAre("disk", "null"));
}

}  // namespace
}  // namespace raid::platform
