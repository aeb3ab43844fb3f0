// tools/linecheck end to end on a socketpair.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/serial_fixture.h"

// Runs the real linecheck binary as a child process and plays the remote side of its serial line.
// Start gives the child one end of a socketpair and keeps the other as peer, while the child's
// standard output goes to a file in a temporary directory. Each test reads that file only after
// Wait has returned, when the child can write no more.
extern char** environ;

namespace serial_test {
namespace {

struct Child {
  pid_t pid = -1;
  int peer = -1;
  int out = -1;  // linecheck's standard output
};

// line: what KIOSKA_COM1 says; "fd:7" is one end of a socketpair.
Child Start(const std::string& tempOut, const std::string& line = "fd:7") {
  Child r;
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  r.peer = sv[1];
  const std::string env = "KIOSKA_COM1=" + line;
  std::vector<std::string> envs = {env, "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  // envp holds pointers into envs, so envs must stay unchanged until posix_spawn returns.
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copy on descriptor 7 survives exec; both original ends are close-on-exec, so the child
  // never holds the peer end open.
  posix_spawn_file_actions_adddup2(&fa, sv[0], 7);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, tempOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* argv[] = {LINECHECK_BIN, "1", "38400", nullptr};
  EXPECT_EQ(posix_spawn(&r.pid, LINECHECK_BIN, &fa, nullptr, const_cast<char**>(argv), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's copy gone, the child's exit shows up as end of file on peer.
  close(sv[0]);
  return r;
}

// Reads from the peer until want has been seen (or 10 s).
std::string ReadUntil(int fd, const std::string& want) {
  std::string got;
  char buf[512];
  // Searches all text so far, so a want split across two reads is still found.
  while (got.find(want) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by signal 9 gives 137, distinct from linecheck's own codes 0 to 3.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Linecheck, SaysHelloEchoesAndEndsOnCtrlC) {
  testing_support::TempDir dir;
  Child r = Start(dir / "out");
  EXPECT_EQ(ReadUntil(r.peer, "\r\n"), "linecheck: hello on COM1\r\n");
  // The explicit length 6 keeps the zero byte, which would otherwise end the string.
  WriteAll(r.peer, std::string("ping\0\xFF", 6));
  EXPECT_EQ(ReadUntil(r.peer, std::string("\xFF", 1)), std::string("ping\0\xFF", 6));
  WriteAll(r.peer, "\x03");
  EXPECT_EQ(Wait(r.pid), 0);
  const std::string out = testing_support::ReadFile(dir / "out");
  EXPECT_NE(out.find("COM1 at 3F8h"), std::string::npos) << out;
  // Six echoed bytes plus the Ctrl-C, which is counted before it ends the run.
  EXPECT_NE(out.find("received 7 bytes"), std::string::npos) << out;
  close(r.peer);
}

TEST(Linecheck, EndsWithCode1WhenTheCarrierIsLost) {
  testing_support::TempDir dir;
  Child r = Start(dir / "out");
  // The hello follows linecheck's first carrier check; a loss counts only once a carrier was seen.
  ReadUntil(r.peer, "\r\n");
  close(r.peer);
  EXPECT_EQ(Wait(r.pid), 1);
  EXPECT_NE(testing_support::ReadFile(dir / "out").find("carrier lost"), std::string::npos);
}

TEST(Linecheck, EndsWithCode2WhenTheLineCannotBeHad) {
  testing_support::TempDir dir;
  Child r = Start(dir / "out", dir / "no-such-tty");
  EXPECT_EQ(Wait(r.pid), 2);
  EXPECT_NE(testing_support::ReadFile(dir / "out").find("COM1: no UART answers at 3F8h"), std::string::npos);
  close(r.peer);
}

}  // namespace
}  // namespace serial_test
