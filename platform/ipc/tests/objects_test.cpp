#include "platform/ipc/futex.h"
#include "platform/ipc/objects.h"
#include "platform/ipc/tests/ipc_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace {

using Objects = ipc_test::PrivateFolder;

TEST_F(Objects, EventOpenKeepsStateAndWaitingOnSeveralTakesLowestWithoutConsuming)
{
    auto a = ipc::Event::Create("evt a");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->existed());
    EXPECT_EQ(a->Wait(0), WAIT_TIMEOUT);
    a->Set();
    auto a2 = ipc::Event::Create("evt a");
    ASSERT_TRUE(a2);
    EXPECT_TRUE(a2->existed());
    EXPECT_EQ(ipc::last_error(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(a2->IsSet());

    auto b = ipc::Event::Create("evt b");
    auto c = ipc::Event::Create(""); // unnamed: same behaviour inside the process
    ipc::Event* all[] = {c.get(), b.get(), a2.get()};
    EXPECT_EQ(ipc::WaitForEvents(all, 3, 0), WAIT_OBJECT_0 + 2);
    b->Set();
    c->Set();
    EXPECT_EQ(ipc::WaitForEvents(all, 3, 10), WAIT_OBJECT_0 + 0);
    EXPECT_EQ(ipc::WaitForEvents(all, 3, 10), WAIT_OBJECT_0 + 0); // manual reset: still set
    c->Reset();
    EXPECT_EQ(ipc::WaitForEvents(all, 3, INFINITE), WAIT_OBJECT_0 + 1);
    for (auto* e : all)
        e->Reset();
    EXPECT_EQ(ipc::WaitForEvents(all, 3, 20), WAIT_TIMEOUT);
    EXPECT_EQ(ipc::WaitForEvents(all, 0, 0), WAIT_FAILED);
}

TEST_F(Objects, SetWakesEveryWaiterOfEveryHandle)
{
    auto e = ipc::Event::Create("wake");
    auto other = ipc::Event::Create("wake");
    auto unrelated = ipc::Event::Create("other");
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            if (i % 2 == 0) {
                if (e->Wait(INFINITE) == WAIT_OBJECT_0)
                    ++woken;
            } else {
                ipc::Event* pair[] = {unrelated.get(), other.get()};
                if (ipc::WaitForEvents(pair, 2, INFINITE) == WAIT_OBJECT_0 + 1)
                    ++woken;
            }
        });
    other->Set();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST_F(Objects, MutexIsReentrantAndOwnedByItsThread)
{
    auto m = ipc::Mutex::Create("mx");
    auto m2 = ipc::Mutex::Create("mx");
    ASSERT_TRUE(m && m2);
    EXPECT_TRUE(m2->existed());
    EXPECT_EQ(m->Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(m2->Wait(0), WAIT_OBJECT_0); // same thread, same object: re-entrant
    DWORD other_thread = 0;
    bool other_release = true;
    std::thread([&] {
        other_thread = m2->Wait(30);
        other_release = m->Release();
    }).join();
    EXPECT_EQ(other_thread, WAIT_TIMEOUT);
    EXPECT_FALSE(other_release);
    EXPECT_TRUE(m->Release());
    EXPECT_TRUE(m->Release());
    EXPECT_FALSE(m->Release());
    std::thread([&] { other_thread = m2->Wait(0); m2->Release(); }).join();
    EXPECT_EQ(other_thread, WAIT_OBJECT_0);
}

TEST_F(Objects, MutexOfAThreadThatEndedIsAbandoned)
{
    auto m = ipc::Mutex::Create("");
    std::thread([&] { m->Wait(INFINITE); }).join();
    EXPECT_EQ(m->Wait(100), WAIT_ABANDONED);
    EXPECT_TRUE(m->Release());
    EXPECT_EQ(m->Wait(0), WAIT_OBJECT_0);
    EXPECT_TRUE(m->Release());
}

TEST_F(Objects, SemaphoreCountsUpToItsMaximum)
{
    EXPECT_FALSE(ipc::Semaphore::Create("bad", 2, 1));
    EXPECT_FALSE(ipc::Semaphore::Create("bad", 0, 0));
    auto s = ipc::Semaphore::Create("sem", 1, 2);
    ASSERT_TRUE(s);
    auto opened = ipc::Semaphore::Create("sem", 0, 9); // opening keeps count and maximum
    EXPECT_EQ(opened->Count(), 1);
    EXPECT_EQ(s->Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(opened->Wait(10), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(opened->Release(2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(s->Release(1));
    EXPECT_EQ(ipc::last_error(), ipc::ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(s->Count(), 2);

    // Released by another thread than the one that waits.
    EXPECT_EQ(s->Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(s->Wait(0), WAIT_OBJECT_0);
    std::thread releaser([&] { opened->Release(); });
    EXPECT_EQ(s->Wait(INFINITE), WAIT_OBJECT_0);
    releaser.join();
}

TEST_F(Objects, MappingOpenerGetsCreatorsSizeAndContents)
{
    EXPECT_FALSE(ipc::FileMapping::Create("m", 0));
    auto m = ipc::FileMapping::Create("m", 100);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->existed());
    EXPECT_EQ(static_cast<unsigned char*>(m->data())[99], 0);
    std::memset(m->data(), 7, 100);
    auto opened = ipc::FileMapping::Create("m", 4096);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->existed());
    EXPECT_EQ(opened->size(), 100u);
    EXPECT_EQ(static_cast<unsigned char*>(opened->data())[99], 7);
}

TEST_F(Objects, ObjectsArePrivateFilesThatGoWithTheLastHandle)
{
    {
        auto e = ipc::Event::Create("a/b\\c d");
        auto m = ipc::Mutex::Create("a/b\\c d"); // kinds do not collide
        auto e2 = ipc::Event::Create("a/b\\c d");
        ASSERT_TRUE(e && m && e2);
        EXPECT_FALSE(m->existed());
        const auto names = files();
        ASSERT_EQ(names.size(), 2u);
        for (const auto& n : names) {
            struct stat st {};
            ASSERT_EQ(stat((dir_ + "/" + n).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
        }
        struct stat st {};
        ASSERT_EQ(stat(dir_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        e.reset();
        EXPECT_EQ(files().size(), 2u); // e2 still holds the event
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(Objects, NamesBecomeSafeFileNames)
{
    const struct {
        ipc::Kind kind;
        std::string name;
        std::string file;
    } cases[] = {
        {ipc::Kind::Event, "0001_UPDATE_READY", "e.0001_UPDATE_READY"},
        {ipc::Kind::Mapping, "../x", "f.%2E%2E%2Fx"},
        {ipc::Kind::Mutex, "Global\\a b%", "m.Global%5Ca%20b%25"},
        {ipc::Kind::Semaphore, std::string("\xC3\xA9", 2), "s.%C3%A9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ipc::object_file_name(c.kind, c.name), c.file);
    EXPECT_EQ(ipc::object_file_name(ipc::Kind::Event, std::string(100, '/')), "");
    EXPECT_FALSE(ipc::Event::Create(std::string(100, '/')));
    EXPECT_EQ(ipc::last_error(), ERROR_INVALID_NAME);
}

TEST_F(Objects, TwoFoldersAreTwoNamespaces)
{
    auto first = ipc::Event::Create("same");
    setenv(ipc::kNamespaceEnv, (base_ + "/second").c_str(), 1);
    auto second = ipc::Event::Create("same");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(second->existed());
    first->Set();
    EXPECT_EQ(second->Wait(0), WAIT_TIMEOUT);
}

// Without a folder given, objects live in the user's runtime folder when it is truly the user's
// (another user cannot take a predictable name there first), else in /dev/shm.
TEST_F(Objects, DefaultFolderIsInTheUsersOwnRuntimeFolder)
{
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_value = saved ? saved : "";
    const std::string shm = "/dev/shm/vexlo-ipc-" + std::to_string(geteuid());
    const std::string own = base_ + "/run";
    const std::string open_to_others = base_ + "/run-open";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(open_to_others.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open_to_others.c_str(), 0755), 0); // whatever the umask
    const struct {
        const char* what;
        bool set;
        std::string value;
        std::string want;
    } cases[] = {
        {"unset", false, "", shm},
        {"empty", true, "", shm},
        {"own", true, own, own + "/vexlo-ipc"},
        {"own with a slash", true, own + "/", own + "/vexlo-ipc"},
        {"open to others", true, open_to_others, shm},
        {"missing", true, base_ + "/none", shm},
        {"relative", true, "run", shm},
    };
    for (const auto& c : cases) {
        if (c.set)
            setenv("XDG_RUNTIME_DIR", c.value.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(ipc::default_namespace_dir(), c.want) << c.what;
    }
    // The given folder still comes first.
    setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
    EXPECT_EQ(ipc::namespace_dir(), dir_);
    unsetenv(ipc::kNamespaceEnv);
    EXPECT_EQ(ipc::namespace_dir(), own + "/vexlo-ipc");
    auto e = ipc::Event::Create("there");
    ASSERT_TRUE(e);
    struct stat st {};
    EXPECT_EQ(stat((own + "/vexlo-ipc/e.there").c_str(), &st), 0);
    e.reset();
    if (saved)
        setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(Objects, ForeignFoldersAndObjectsAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    // A folder others may enter, and a folder of another user.
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    EXPECT_FALSE(ipc::Event::Create("x"));
    EXPECT_EQ(ipc::last_error(), ERROR_ACCESS_DENIED);
    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ipc::Event::Create("x"));
    EXPECT_EQ(ipc::last_error(), ERROR_ACCESS_DENIED);
    ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);

    // An object file of another user in our folder, and one that others may read.
    auto mine = ipc::Event::Create("mine");
    ASSERT_TRUE(mine);
    const std::string foreign = dir_ + "/" + ipc::object_file_name(ipc::Kind::Event, "foreign");
    const std::string readable = dir_ + "/" + ipc::object_file_name(ipc::Kind::Mapping, "readable");
    for (const auto& path : {foreign, readable}) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        fputs("12345678", f);
        fclose(f);
    }
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(foreign.c_str(), 0600), 0);
    ASSERT_EQ(chmod(readable.c_str(), 0644), 0);
    EXPECT_FALSE(ipc::Event::Create("foreign"));
    EXPECT_EQ(ipc::last_error(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ipc::FileMapping::Create("readable", 8));
    EXPECT_EQ(ipc::last_error(), ERROR_ACCESS_DENIED);
}

// A refused folder or object file is named, with what is wrong with it and the remedy.
TEST_F(Objects, RefusalsNameTheFolderTheCauseAndTheFix)
{
    const std::string env = ipc::kNamespaceEnv;
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    EXPECT_FALSE(ipc::FileMapping::Create("refused", 8));
    std::string text = ipc::last_refusal();
    EXPECT_NE(text.find("'" + dir_ + "'"), std::string::npos) << text;
    EXPECT_NE(text.find("mode 0777"), std::string::npos) << text;
    EXPECT_NE(text.find(env), std::string::npos) << text;

    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    auto good = ipc::FileMapping::Create("good", 8);
    ASSERT_TRUE(good);
    EXPECT_EQ(ipc::last_refusal(), "");
    good.reset();

    // A link in the folder's place, to a folder of this user's own: never followed.
    const std::string real = base_ + "/real";
    ASSERT_EQ(rename(dir_.c_str(), real.c_str()), 0);
    ASSERT_EQ(symlink(real.c_str(), dir_.c_str()), 0);
    EXPECT_FALSE(ipc::FileMapping::Create("linked", 8));
    text = ipc::last_refusal();
    EXPECT_NE(text.find("'" + dir_ + "' is a symbolic link"), std::string::npos) << text;
    ASSERT_EQ(unlink(dir_.c_str()), 0);
    ASSERT_EQ(rename(real.c_str(), dir_.c_str()), 0);

    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(ipc::FileMapping::Create("foreign", 8));
        text = ipc::last_refusal();
        EXPECT_NE(text.find("belongs to user 65534"), std::string::npos) << text;
        ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);
    }
    // An object file others may read, inside a good folder.
    const std::string readable = dir_ + "/" + ipc::object_file_name(ipc::Kind::Mapping, "readable");
    FILE* f = fopen(readable.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("12345678", f);
    fclose(f);
    ASSERT_EQ(chmod(readable.c_str(), 0644), 0);
    EXPECT_FALSE(ipc::FileMapping::Create("readable", 8));
    text = ipc::last_refusal();
    EXPECT_NE(text.find("'" + readable + "' has mode 0644"), std::string::npos) << text;
}

// The watch before sleeping follows how the thread's last waits went: a thread waiting idly
// (every wait ran out) watches in only a handful of its waits, one whose peer answers watches
// every time, and one answer after a skipped watch brings the watch back.
TEST(SpinGovernor, IdleWaitersStopWatchingAndAnAnswerBringsTheWatchBack)
{
    ipc::SpinGovernor idle;
    int watched = 0;
    for (int wait = 0; wait < 1000; ++wait) {
        if (idle.should_watch()) {
            ++watched;
            idle.watch_missed();
        }
    }
    // 7 misses to reach the longest pause, then one watch per 64 waits.
    EXPECT_LE(watched, 7 + 1000 / 64 + 1);
    EXPECT_GE(watched, 1000 / 64);

    ipc::SpinGovernor busy;
    for (int wait = 0; wait < 100; ++wait) {
        ASSERT_TRUE(busy.should_watch()) << wait;
        busy.answered_soon();
    }
    // A single miss among quick answers does not stop the watch; a second one in a row does.
    busy.watch_missed();
    EXPECT_TRUE(busy.should_watch());
    busy.watch_missed();
    EXPECT_FALSE(busy.should_watch());
    EXPECT_TRUE(busy.should_watch());

    // Long idle, then the peer answers a wait that did not watch.
    for (int wait = 0; wait < 500; ++wait) {
        if (idle.should_watch())
            idle.watch_missed();
    }
    while (idle.should_watch())
        idle.watch_missed();
    idle.answered_soon();
    for (int wait = 0; wait < 10; ++wait)
        EXPECT_TRUE(idle.should_watch()) << wait;
}

} // namespace
