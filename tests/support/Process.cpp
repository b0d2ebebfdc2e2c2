/*
 * Starts a child with its three standard streams on pipes, exchanges data with it until both
 * outputs end, then collects its status. The exchange comes before the wait because a child
 * blocked on a full output pipe would not exit.
 */
#include "support/Process.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void MakePipe(int fds[2]) {
    // Close-on-exec drops the child's spare pipe ends; a write end of its own input left open
    // there would keep it from seeing the end of input.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

// Writes the input and reads both outputs without letting either pipe fill up.
void Exchange(int in, int out, int err, const std::string& input, ProcessResult& result) {
    std::size_t written = 0;
    if (input.empty()) {
        // With nothing to write, closing at once gives the child its end of input.
        close(in);
        in = -1;
    }
    while (out >= 0 || err >= 0) {
        // poll skips negative descriptors and leaves their revents 0, so a closed stream set to -1
        // drops out of the loop.
        pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        char buffer[65536];
        int* readers[2] = {&out, &err};
        std::string* targets[2] = {&result.Stdout, &result.Stderr};
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts as an event too; the read then gives 0 and the stream is closed.
            if (fds[i].revents == 0) {
                continue;
            }
            ssize_t n = read(*readers[i], buffer, sizeof buffer);
            if (n > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(*readers[i]);
                *readers[i] = -1;
            }
        }
        if (in >= 0 && fds[2].revents != 0) {
            ssize_t n = write(in, input.data() + written, input.size() - written);
            written += n > 0 ? static_cast<std::size_t>(n) : 0;
            // A failed write, as when the child closed its input, drops the rest of the text.
            if (n <= 0 || written == input.size()) {
                close(in);
                in = -1;
            }
        }
    }
    if (in >= 0) {
        close(in);
    }
}

} // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& stdinText, const std::string& workDir) {
    int in[2], out[2], err[2];
    MakePipe(in);
    MakePipe(out);
    MakePipe(err);
    // Lets a write to a child that stopped reading fail with an error instead of killing this
    // process.
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Done before execv, so a relative program path is resolved from workDir.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
            _exit(126);
        }
        std::vector<char*> argv;
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    close(in[0]);
    // The parent's copies of the write ends must go, or its reads would not reach the end of the
    // output.
    close(out[1]);
    close(err[1]);
    ProcessResult result;
    Exchange(in[1], out[0], err[0], stdinText, result);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.ExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.TermSignal = WTERMSIG(status);
    }
    return result;
}
