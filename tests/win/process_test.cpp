// Process lookup against real processes: copies of idle_helper.exe started from scratch folders.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/process_lookup.h"
#include "tests/win/test_support.h"

namespace {

// With a null module handle the call fills in the path of this test program's own executable. The
// buffer starts zeroed, so if the call writes nothing the result is the empty text.
Text OwnPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// Keeps what follows the last backslash. With no backslash, find_last_of gives npos, npos + 1
// wraps to 0, and the whole text is returned.
Text NameOf(const Text& path) { return path.substr(path.find_last_of('\\') + 1); }

// idle_helper.exe is built beside the test program.
Text HelperPath()
{
    Text own = OwnPath();
    // The trailing backslash is kept by the + 1, so the helper's file name is appended directly.
    // For example, "C:\b\t.exe" gives "C:\b\idle_helper.exe".
    return own.substr(0, own.find_last_of('\\') + 1) + "idle_helper.exe";
}

// A started copy of the helper; ended by force when the test leaves it running.
class Helper {
public:
    // Starts exePath with the name of a fresh event after --ready. It passes --window with the
    // title only when a title is given. The helper counts as started only when that event is set
    // before the process ends and within 20 seconds.
    explicit Helper(const Text& exePath, const Text& windowTitle = Text()) : path_(exePath)
    {
        // The serial is shared by every Helper in this process. Together with the process id, it
        // keeps event names apart within one run and between test runs at the same time.
        static int serial = 0;
        Text eventName =
            "sorvalen-process-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(serial++);
        // A manual-reset event that starts unset. Once the helper sets it, it stays set, so a late
        // wait still sees it.
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
        Text command = "\"" + exePath + "\" --ready " + eventName;
        if (!windowTitle.empty()) command += " --window \"" + windowTitle + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        // The command line is passed as a writable buffer through data() of a non-const string, as
        // CreateProcessA takes a non-const pointer.
        if (CreateProcessA(exePath.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                           nullptr, nullptr, &startup, &info_)) {
            HANDLE both[] = {ready, info_.hProcess};
            // With bWaitAll FALSE the wait returns on whichever handle is signalled first. Only
            // WAIT_OBJECT_0, the event at index 0, counts as started. The process ending first, or
            // a timeout, leaves started_ false.
            started_ = WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
        }
        // Closed whether or not the start worked. If CreateProcessA failed, info_ stays zeroed and
        // the destructor returns at once.
        CloseHandle(ready);
    }
    ~Helper()
    {
        if (!info_.hProcess) return;
        // Exit code 1 marks a forced end. EndsWithCodeZero can then tell it apart from the zero
        // code the tests expect after EndProcessByName.
        if (IsRunning()) TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 10000);  // so its file can be deleted
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    bool Started() const { return started_; }
    std::uint32_t Id() const { return info_.dwProcessId; }
    const Text& Path() const { return path_; }
    // Ends the process but keeps both handles open until destruction, so Id() stays tied to this
    // ended process.
    void End() const
    {
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 10000);
    }
    // A running process's handle is unsignalled, so a zero-timeout wait gives WAIT_TIMEOUT. An
    // ended process gives WAIT_OBJECT_0, and a null handle gives WAIT_FAILED, both false.
    bool IsRunning() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
    // True when the process ends within a few seconds with exit code 0.
    bool EndsWithCodeZero() const
    {
        // Starts non-zero so only an exit code actually read as 0 passes. End and the destructor
        // use 1, so they never make this true.
        DWORD code = 1;
        return WaitForSingleObject(info_.hProcess, 10000) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(info_.hProcess, &code) && code == 0;
    }

private:
    Text path_;
    // Zero-initialised so hProcess is null when CreateProcessA fails, which the destructor checks.
    PROCESS_INFORMATION info_ = {};
    bool started_ = false;
};

// Copies the helper to `folder`\`name` (the folder is made when missing).
Text PlaceHelper(const Text& folder, const Text& name, const Text& helper = HelperPath())
{
    // An existing folder makes this call fail, and its result is not looked at.
    CreateDirectoryA(folder.c_str(), nullptr);
    Text path = folder + "\\" + name;
    // FALSE allows overwriting an existing file. A failed copy marks the test failed but the path
    // is still returned.
    EXPECT_TRUE(CopyFileA(helper.c_str(), path.c_str(), FALSE)) << path;
    return path;
}

// The helper of the other architecture's build, beside this one's build folder.
Text OtherArchitectureHelperPath()
{
    const Text own = OwnPath();
    const Text relative = own.substr(0, own.find_last_of('\\') + 1) + OTHER_ARCH_HELPER;
    char path[MAX_PATH] = {};
    // OTHER_ARCH_HELPER is joined to this program's folder. GetFullPathNameA resolves any . or ..
    // parts into a full path, which is then copied from and compared.
    GetFullPathNameA(relative.c_str(), MAX_PATH, path, nullptr);
    return path;
}

// Gives the position of processId in list, or -1 when it is absent. It serves both as a presence
// check and as a way to compare snapshot order.
int IndexInList(const std::vector<ProcessEntry>& list, std::uint32_t processId)
{
    auto at = std::find_if(list.begin(), list.end(),
                           [&](const ProcessEntry& e) { return e.processId == processId; });
    return at == list.end() ? -1 : static_cast<int>(at - list.begin());
}

// Swaps case by the ASCII distance of 32, only for bytes in A–Z and a–z, and leaves every other
// byte as it is. For example, "Ab.exe" becomes "aB.EXE".
Text FlipCase(Text text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return text;
}

// Two started copies of the helper with one name, from two folders, in snapshot order.
struct Twins {
    std::unique_ptr<Helper> first, second;
};

// Two copies with one name in scratch\a and scratch\b, so only their paths differ. One snapshot
// decides which is first.
Twins StartTwins(const ScratchFolder& scratch, const Text& name)
{
    auto a = std::make_unique<Helper>(PlaceHelper(scratch / "a", name));
    auto b = std::make_unique<Helper>(PlaceHelper(scratch / "b", name));
    std::vector<ProcessEntry> list = ListProcesses();
    int ia = IndexInList(list, a->Id()), ib = IndexInList(list, b->Id());
    EXPECT_GE(ia, 0);
    EXPECT_GE(ib, 0);
    // After the swap, first is the one listed earlier. That is the one name-based lookups in the
    // tests below are expected to meet.
    if (ib < ia) std::swap(a, b);
    return {std::move(a), std::move(b)};
}

TEST(ListProcesses, HoldsThisProgramAndAStartedHelperWithTheirFields)
{
    ScratchFolder scratch;
    Helper helper(PlaceHelper(scratch.Path(), "listed.exe"));
    ASSERT_TRUE(helper.Started());

    std::vector<ProcessEntry> list = ListProcesses();
    int self = IndexInList(list, GetCurrentProcessId());
    int child = IndexInList(list, helper.Id());
    ASSERT_GE(self, 0);
    ASSERT_GE(child, 0);
    EXPECT_EQ(list[self].exeName, NameOf(OwnPath()));
    EXPECT_EQ(list[child].exeName, "listed.exe");
    // The helper was started by this test, so its parent must be this process.
    EXPECT_EQ(list[child].parentProcessId, GetCurrentProcessId());
    EXPECT_GE(list[child].threadCount, 1u);
}

TEST(ProcessIdOfName, MatchesTheExactNameOnly)
{
    ScratchFolder scratch;
    Helper helper(PlaceHelper(scratch.Path(), "Exact.exe"));
    ASSERT_TRUE(helper.Started());

    struct Case {
        const char* name;
        bool found;
    } cases[] = {
        {"Exact.exe", true},
        {"exact.exe", false},  // case matters
        {"Exact", false},
        {"Exact.exe ", false},
        {"", false},
    };
    // Every case other than the exact name must give 0, so the match is whole and case-sensitive.
    for (const Case& c : cases)
        EXPECT_EQ(ProcessIdOfName(c.name), c.found ? helper.Id() : 0u) << c.name;
}

TEST(ExePathOfProcess, IsTheFullPathTheProcessWasStartedFrom)
{
    ScratchFolder scratch;
    Text path = PlaceHelper(scratch.Path(), "pathed.exe");
    Helper helper(path);
    Helper ended(PlaceHelper(scratch.Path(), "ended.exe"));
    ASSERT_TRUE(helper.Started() && ended.Started());
    ended.End();  // its handle stays open, so its identifier is not given to another
    std::uint32_t endedId = ended.Id();

    EXPECT_EQ(ExePathOfProcess(helper.Id()), path);
    EXPECT_EQ(ExePathOfProcess(GetCurrentProcessId()), OwnPath());
    // An ended process still known by its open handle gives the empty text rather than a stale
    // path.
    EXPECT_EQ(ExePathOfProcess(endedId), "");
    EXPECT_EQ(ExePathOfName("pathed.exe"), path);
}

// A 32-bit program cannot take a module snapshot of a 64-bit process: the path
// then comes from the process itself. The same must hold the other way round.
TEST(ExePathOfProcess, AProcessOfTheOtherArchitectureGivesItsPathToo)
{
    const Text helper = OtherArchitectureHelperPath();
    // A missing build skips the test rather than failing it.
    if (GetFileAttributesA(helper.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the other architecture's build is missing: " << helper;
    ScratchFolder scratch;
    Text path = PlaceHelper(scratch.Path(), "otherarch.exe", helper);
    // Copied beside the started helper but never run, so its path must not count as running.
    Text unstarted = PlaceHelper(scratch.Path(), "unstarted.exe", helper);
    Helper other(path);
    Helper ended(PlaceHelper(scratch.Path(), "otherended.exe", helper));
    ASSERT_TRUE(other.Started() && ended.Started());
    ended.End();

    EXPECT_EQ(ExePathOfProcess(other.Id()), path);
    EXPECT_EQ(ExePathOfProcess(ended.Id()), "");
    EXPECT_EQ(ExePathOfName("otherarch.exe"), path);
    EXPECT_EQ(RunningProcessOf(path), "otherarch.exe");
    EXPECT_EQ(RunningProcessOf(unstarted), kNotRunning);
}

// The record handed to the process walk is the one of this build; the walk
// accepting it is what lists this program at all.
TEST(ListProcesses, TheSystemAcceptsThisBuildsProcessRecord)
{
    // Compares the record size of this build against fixed values for 32-bit and 64-bit pointers.
    EXPECT_EQ(sizeof(PROCESSENTRY32), sizeof(void*) == 4 ? 296u : 304u);
    const std::vector<ProcessEntry> list = ListProcesses();
    const int self = IndexInList(list, GetCurrentProcessId());
    ASSERT_GE(self, 0);
    EXPECT_EQ(list[self].exeName, NameOf(OwnPath()));
}

TEST(ExePathOfName, ANameNoProcessBearsGivesTheEmptyTextNotOurOwnPath)
{
    EXPECT_EQ(ExePathOfName("no-process-is-called-this.exe"), "");
    // This program's own name with its case flipped must give empty, showing the name match
    // ignores no case here.
    EXPECT_EQ(ExePathOfName(FlipCase(NameOf(OwnPath()))), "");
}

TEST(RunningProcessOf, NamesTheProcessStartedFromExactlyThatPath)
{
    ScratchFolder scratch;
    Text flagged = PlaceHelper(scratch.Path(), "flagged.exe");
    Text idle = PlaceHelper(scratch.Path(), "idle.exe");  // present, never started
    Helper helper(flagged);
    ASSERT_TRUE(helper.Started());

    struct Case {
        Text path;
        Text expected;
    } cases[] = {
        {flagged, "flagged.exe"},
        {FlipCase(flagged), kNotRunning},
        {idle, kNotRunning},
        {scratch / "missing.exe", kNotRunning},
        {"", kNotRunning},
    };
    for (const Case& c : cases) EXPECT_EQ(RunningProcessOf(c.path), c.expected) << c.path;
}

TEST(RunningProcessOf, AsksBeforeEachProcessAndStopsWhenTold)
{
    ScratchFolder scratch;
    Helper helper(PlaceHelper(scratch.Path(), "asked.exe"));
    ASSERT_TRUE(helper.Started());

    int asked = 0;
    // The callback is asked before each process and true lets the walk go on. The count shows how
    // far the walk went before finding the helper.
    EXPECT_EQ(RunningProcessOf(helper.Path(), [&] { return ++asked, true; }), "asked.exe");
    // The helper's position in a fresh list bounds the asks. Position + 1 processes lie up to and
    // including it, and the extra 8 allows for changes.
    int position = IndexInList(ListProcesses(), helper.Id());
    ASSERT_GE(position, 0);
    EXPECT_GE(asked, 1);
    EXPECT_LE(asked, position + 1 + 8);  // processes may come and go between the two lists

    asked = 0;
    // Returning false on the first ask stops the walk at once, so there is exactly one ask and no
    // match.
    EXPECT_EQ(RunningProcessOf(helper.Path(), [&] { return ++asked, false; }), kNotRunning);
    EXPECT_EQ(asked, 1);
}

TEST(RunningProcessOf, ANameSharedByTwoProcessesResolvesToTheFirstInSnapshotOrder)
{
    ScratchFolder scratch;
    Twins twins = StartTwins(scratch, "twin.exe");
    ASSERT_TRUE(twins.first->Started() && twins.second->Started());

    EXPECT_EQ(ProcessIdOfName("twin.exe"), twins.first->Id());
    EXPECT_EQ(ExePathOfName("twin.exe"), twins.first->Path());
    EXPECT_EQ(RunningProcessOf(twins.first->Path()), "twin.exe");
    // The second copy runs from its own path yet is not reported, because only the first process
    // in snapshot order bearing the name is considered.
    EXPECT_EQ(RunningProcessOf(twins.second->Path()), kNotRunning);
}

TEST(EndProcessByName, EndsOnlyTheFirstOfTwoSameNamedProcessesIgnoringCase)
{
    ScratchFolder scratch;
    Twins twins = StartTwins(scratch, "Dup.exe");
    ASSERT_TRUE(twins.first->Started() && twins.second->Started());

    // Unlike ProcessIdOfName, this ignores case, and it ends only the first match in snapshot
    // order.
    EXPECT_TRUE(EndProcessByName("dUP.EXE"));
    EXPECT_TRUE(twins.first->EndsWithCodeZero());
    EXPECT_TRUE(twins.second->IsRunning());

    EXPECT_TRUE(EndProcessByName("Dup.exe"));
    EXPECT_TRUE(twins.second->EndsWithCodeZero());
    // With both copies gone, nothing bears the name and false is returned.
    EXPECT_FALSE(EndProcessByName("Dup.exe"));
}

TEST(EndProcessByName, FoldsCaseByCharactersNotByBytes)
{
    // In code page 936 "\x81\x41" and "\x81\x61" are two different characters whose
    // trail bytes are 'A' and 'a'; "\xA3\xC1" and "\xA3\xE1" are full-width A and a.
    ScratchFolder scratch;
    Text name = "\x81\x41_\xA3\xC1.exe";
    Helper helper(PlaceHelper(scratch.Path(), name));
    ASSERT_TRUE(helper.Started());
    ASSERT_EQ(ProcessIdOfName(name), helper.Id());

    // This differs from the started name only in the first character's trail byte. A byte-wise
    // case fold would take it as equal.
    EXPECT_FALSE(EndProcessByName("\x81\x61_\xA3\xC1.exe"));
    EXPECT_TRUE(helper.IsRunning());
    // This differs in the full-width letter and in the extension's case, and both fold as
    // characters.
    EXPECT_TRUE(EndProcessByName("\x81\x41_\xA3\xE1.EXE"));
    EXPECT_TRUE(helper.EndsWithCodeZero());
}

TEST(EndProcessByName, AWindowTitleEndsTheWindowsOwner)
{
    ScratchFolder scratch;
    Text title = "Sorvalen 测试窗口";
    Helper bystander(PlaceHelper(scratch.Path(), "bystander.exe"));
    // Only owner gets the title, so bystander shows that only the window's owner is ended.
    Helper owner(PlaceHelper(scratch.Path(), "owner.exe"), title);
    ASSERT_TRUE(bystander.Started() && owner.Started());
    // Confirms the helper's window exists before its title is used as the name to end.
    ASSERT_TRUE(FindWindowA(nullptr, title.c_str()));

    EXPECT_TRUE(EndProcessByName(title));
    EXPECT_TRUE(owner.EndsWithCodeZero());
    EXPECT_TRUE(bystander.IsRunning());
}

TEST(EndProcessByName, ReportsFalseWhenThereIsNothingToEnd)
{
    ScratchFolder scratch;
    Helper bystander(PlaceHelper(scratch.Path(), "bystander.exe"));
    ASSERT_TRUE(bystander.Started());

    // The empty text, an unused name, and a running process's name without .exe each end nothing.
    for (const char* name : {"", "no-process-is-called-this.exe", "bystander"})
        EXPECT_FALSE(EndProcessByName(name)) << name;
    EXPECT_TRUE(bystander.IsRunning());
}

}  // namespace
