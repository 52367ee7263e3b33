/*
 * Turns a frame sequence render into two Slurm jobs: an array whose tasks each render one chunk of
 * frames, and a check that waits until the array has ended. RunSubmit hands RunRender a callback
 * that takes the finished plan, cuts its frames into chunks and writes both jobs as bash scripts.
 * A dry run prints the scripts; otherwise each goes to sbatch on its standard input. The array
 * must be submitted first, because the job id in sbatch's answer becomes the dependency of the
 * check.
 */
#include "tools/submit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/frames.h"
#include "tools/render.h"
#include "tools/render_plan.h"

namespace denoir::cli {
namespace {

namespace fs = std::filesystem;

// What sbatch answered.
struct Answer {
  // Stays -1 when a pipe or the fork failed, so that no child ever ran; submit in RunSubmit tells
  // that from an exit status.
  int status = -1;  // 127: it could not be run
  std::string out;
  int error = 0;  // the system's reason when it could not be run
};

// Runs sbatch with args, the script on its standard input; its standard
// error goes to ours, so that the scheduler's own reasons reach the user.
Answer Sbatch(const std::vector<std::string>& args, const std::string& script) {
  Answer answer;
  // O_CLOEXEC does two jobs. The write end of failed closes by itself when the exec succeeds, so
  // reading nothing from it means sbatch started. The child's copy of in[1] closes as well; if
  // sbatch kept it, it would never see the end of its own input. dup2 clears the flag on the
  // copies, so standard input and output stay open.
  int in[2], out[2], failed[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(failed, O_CLOEXEC) != 0) {
    answer.error = errno;
    return answer;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    std::vector<char*> argv = {const_cast<char*>("sbatch")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("sbatch", argv.data());
    const int code = errno;
    (void)!write(failed[1], &code, sizeof code);
    // _exit, not exit: the child holds a copy of this process's stdio buffers and exit handlers,
    // which must not be flushed or run a second time.
    _exit(127);
  }
  // The child's ends must be closed here too, or the reads from out and failed below would wait
  // for an end that never comes.
  close(in[0]);
  close(out[1]);
  close(failed[1]);
  if (pid < 0) {
    answer.error = errno;
    close(in[1]);
    close(out[0]);
    close(failed[0]);
    return answer;
  }
  // sbatch reads the whole script before it answers, unless it ends first
  // (it could not be run, or refused an option): the write then fails with
  // EPIPE, which is ignored for it, rather than the signal ending this
  // process before sbatch's answer is heard.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &before);
  // A pipe may take only part of the script at a time, so done counts what has gone through.
  for (size_t done = 0; done < script.size();) {
    const ssize_t n = write(in[1], script.data() + done, script.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Closing the pipe is what tells sbatch that the script is complete; it has to come before the
  // reading.
  close(in[1]);
  sigaction(SIGPIPE, &before, nullptr);
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.out.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int code = 0;
  // Holds the child's errno if the exec failed; after a successful exec there is nothing to read
  // and error stays 0.
  if (read(failed[0], &code, sizeof code) == sizeof code) answer.error = code;
  close(failed[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal is reported as a shell would: SIGTERM, 15, gives 143.
  answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return answer;
}

// Each word is quoted on its own, so the text splits back into the same words in a shell:
// {"sbatch", "--job-name=a b"} becomes sbatch '--job-name=a b'.
std::string CommandText(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + ShellWord(w);
  return text;
}

// The path of this very tool, which the tasks run.
std::string ToolPath() {
  // If the link cannot be read, the bare name is left for the task's PATH to find.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? "denoir" : self.string();
}

// The scheduler options both jobs share.
std::vector<std::string> Shared(const SubmitOptions& o, const std::string& cwd) {
  // --parsable reduces sbatch's answer to the job id, which submit reads. It must stay first,
  // since the dependency is inserted right after it. --chdir makes relative names mean the same in
  // the job as they do here.
  std::vector<std::string> args = {"--parsable", "--chdir=" + cwd};
  if (o.partition) args.push_back("--partition=" + *o.partition);
  if (o.time) args.push_back("--time=" + *o.time);
  if (o.cpus) args.push_back("--cpus-per-task=" + std::to_string(*o.cpus));
  if (o.mem) args.push_back("--mem=" + *o.mem);
  return args;
}

// Text for a comment line of a script: a line break in a name would end the
// comment and run what follows it.
std::string CommentText(std::string text) {
  for (char& c : text) {
    // Without the cast, bytes of 0x80 and up would be negative where char is signed, and UTF-8
    // names would turn into question marks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

// The #! line must come first. set -u ends the script at an unset variable, such as
// SLURM_ARRAY_TASK_ID outside an array, instead of going on with an empty value.
std::string Script(const std::string& what, const std::vector<std::string>& sbatch,
                   const std::string& body) {
  std::vector<std::string> command = {"sbatch"};
  command.insert(command.end(), sbatch.begin(), sbatch.end());
  return "#!/bin/bash\n# " + CommentText(what) +
         "\n# Submitted as: " + CommentText(CommandText(command)) + " < this script\nset -u\n" +
         body;
}

}  // namespace

std::string ShellWord(const std::string& word) {
  // An empty word needs quotes too, or it would vanish from the command line.
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-+=/.,:@%") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // added and the quoting opened again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Cuts frames, in the order given, into pieces of size frames, the last perhaps shorter, and
// writes each as text. size must be above 0, or the loop would not advance.
std::vector<std::string> Chunks(const std::vector<long>& frames, size_t size) {
  std::vector<std::string> chunks;
  for (size_t at = 0; at < frames.size(); at += size) {
    const size_t end = std::min(frames.size(), at + size);
    // Runs at the step of their first two frames; a step other than 1 only
    // for three frames or more.
    std::vector<FrameRun> runs;
    // For 1 2 3 5 7 9 the first run is 1 to 3 at step 1, as 5 breaks the step, and the second is 5
    // to 9 at step 2.
    for (size_t i = at; i < end;) {
      size_t j = i;
      const long step = i + 1 < end ? frames[i + 1] - frames[i] : 1;
      while (j + 1 < end && frames[j + 1] - frames[j] == step) ++j;
      // Two frames alone are no pattern: of 1 and 5, frame 1 becomes a run by itself and 5 starts
      // the next one.
      if (j == i + 1 && step != 1) j = i;
      runs.push_back(FrameRun{frames[i], frames[j], j == i ? 1 : step});
      i = j + 1;
    }
    chunks.push_back(FrameRunsText(runs, SIZE_MAX));
  }
  return chunks;
}

int RunSubmit(SubmitOptions& o) {
  RenderOptions& render = o.render;
  if (render.force) {
    throw UsageError(
        "submit renders with --skip-existing, so that a task run again keeps what is done; "
        "remove the outputs to render them again");
  }
  std::string why;
  const auto in_pattern = FramePattern::Parse(render.input, &why);
  // Only a name without any pattern is refused here; one that Parse gave a reason against goes on
  // to RunRender.
  if (!in_pattern && why.empty()) {
    throw UsageError(
        "submit renders frame sequences: IN and OUT need a frame pattern (#### or "
        "%04d); denoir render takes a single image");
  }
  render.skip_existing = true;
  const bool jobs_given = render.jobs > 0;
  // Every return is cast to int because a lambda's returns must all have one type. It captures
  // locals by reference, so it may only be called while RunSubmit runs.
  auto submit_plan = [&](const RenderPlan& plan) {
    std::vector<long> frames;
    for (const FrameJob& j : plan.jobs) frames.push_back(*j.frame);
    const size_t all = frames.size() + plan.kept;
    if (frames.empty()) {
      std::printf("denoir: nothing to submit: all %zu outputs are there and complete\n", all);
      return static_cast<int>(kExitOk);
    }
    const std::vector<std::string> chunks = Chunks(frames, static_cast<size_t>(o.chunk));
    std::error_code ec;
    const std::string cwd = fs::current_path(ec).string();
    const std::string tool = ToolPath();

    // The array: each task one chunk, as many frames at once as it has CPUs.
    std::vector<std::string> array = Shared(o, cwd);
    array.push_back("--job-name=denoir");
    // The range includes both ends: 250 frames in chunks of 100 make 3 tasks, 0-2. frames is not
    // empty here, so the subtraction cannot wrap.
    array.push_back("--array=0-" + std::to_string(chunks.size() - 1));
    array.push_back("--output=" + (fs::path(o.logs) / "%x-%A_%a.log").string());
    array.insert(array.end(), o.sbatch.begin(), o.sbatch.end());
    // A bash array indexed by the task number. The chunks go in unquoted, so the text of each must
    // be a single shell word, or the later indexes would shift.
    std::string body = "chunks=(\n";
    for (const std::string& c : chunks) body += "  " + c + "\n";
    body += ")\nframes=${chunks[$SLURM_ARRAY_TASK_ID]}\n";
    std::vector<std::string> command = {tool, "render", "--skip-existing"};
    if (!jobs_given) {
      body +=
          "# As many frames at once as the task was given CPUs.\njobs=${SLURM_CPUS_ON_NODE:-1}\n";
    }
    body +=
        "echo \"denoir: task $SLURM_ARRAY_TASK_ID of job $SLURM_ARRAY_JOB_ID on $(hostname): "
        "frames $frames" +
        std::string(jobs_given ? "" : ", $jobs at once") + "\"\n";
    // $jobs and $frames are added outside CommandText, whose single quotes would keep the shell
    // from expanding them.
    std::string line =
        CommandText(command) + (jobs_given ? "" : " --jobs \"$jobs\"") + " --frames=\"$frames\"";
    // -- ends the options: IN and OUT are taken as names whatever they are.
    std::vector<std::string> rest = o.render_words;
    rest.insert(rest.end(), {"--", render.input, render.output});
    // exec puts the tool in the shell's place, so its exit status is the task's.
    body += "exec " + line + " " + CommandText(rest) + "\n";
    const std::string what = "denoir submit: " + std::to_string(frames.size()) + " frames of " +
                             render.input + " into " + render.output + ", " +
                             std::to_string(chunks.size()) +
                             (chunks.size() == 1 ? " task" : " tasks") + " of up to " +
                             std::to_string(o.chunk) + " frames";
    const std::string array_script = Script(what, array, body);

    // The check, once every task has ended however it ended.
    std::vector<std::string> check = Shared(o, cwd);
    check.push_back("--job-name=denoir-check");
    check.push_back("--output=" + (fs::path(o.logs) / "%x-%j.log").string());
    check.insert(check.end(), o.sbatch.begin(), o.sbatch.end());
    std::vector<std::string> check_command = {tool, "check"};
    // The check gets the user's whole frame list, not just the frames still to render, so outputs
    // kept from before are checked again.
    if (render.frames) {
      // One word with its option, so that a list starting with a minus sign
      // is not taken for an option.
      check_command.push_back("--frames=" + *render.frames);
    }
    check_command.insert(check_command.end(), {"--", render.input, render.output});
    const std::string check_body = "exec " + CommandText(check_command) + "\n";

    if (o.dry_run) {
      // JOB stands in for the id that only a real submission yields; a dry run creates no folder
      // and submits nothing.
      std::vector<std::string> after = check;
      after.insert(after.begin() + 1, "--dependency=afterany:JOB");
      std::printf("%s%s", array_script.c_str(),
                  Script("denoir submit: checks every output once the array JOB has ended", after,
                         check_body)
                      .c_str());
      return static_cast<int>(kExitOk);
    }

    // Slurm does not create the folder of --output, so it has to exist before a task starts. One
    // that is there already is no error.
    fs::create_directories(o.logs, ec);
    if (ec) {
      std::fprintf(stderr, "denoir: cannot make the folder %s for the logs: %s\n", o.logs.c_str(),
                   ec.message().c_str());
      return static_cast<int>(kExitFailed);
    }
    auto submit = [&](const std::vector<std::string>& args, const std::string& script,
                      std::string* id) {
      const Answer a = Sbatch(args, script);
      // error is 0 if sbatch did start but itself ended with 127, as a wrapper script may; ENOENT
      // then serves as the reason.
      if (a.status == 127 || a.status < 0) {
        std::fprintf(stderr, "denoir: cannot run sbatch: %s (Slurm's client, slurm-client)\n",
                     std::strerror(a.error ? a.error : ENOENT));
        return false;
      }
      *id = a.out.substr(0, a.out.find_first_of(";\n"));
      // On a named cluster the answer is like 1234;name, cut above to 1234. Anything but digits is
      // refused, since the id goes into the check's dependency.
      if (a.status != 0 || id->empty() ||
          id->find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "denoir: sbatch refused the job (exit status %d)\n", a.status);
        return false;
      }
      return true;
    };
    std::string job, check_job;
    if (!submit(array, array_script, &job)) {
      std::fprintf(stderr, "denoir: nothing submitted\n");
      return static_cast<int>(kExitFailed);
    }
    check.insert(check.begin() + 1, "--dependency=afterany:" + job);
    const std::string check_script =
        Script("denoir submit: checks every output once the array " + job + " has ended", check,
               check_body);
    // The array is already queued at this point and is left to run, so the message gives the
    // command to check it by hand.
    if (!submit(check, check_script, &check_job)) {
      std::fprintf(stderr,
                   "denoir: job %s renders the frames, but its check was not submitted; "
                   "denoir check %s %s checks them once it has ended\n",
                   job.c_str(), ShellWord(render.input).c_str(), ShellWord(render.output).c_str());
      return static_cast<int>(kExitFailed);
    }
    std::printf("denoir: submitted job %s: %zu %s of up to %d frames (%zu %s to render",
                job.c_str(), chunks.size(), chunks.size() == 1 ? "task" : "tasks", o.chunk,
                frames.size(), frames.size() == 1 ? "frame" : "frames");
    if (plan.kept) std::printf(", %zu complete already", plan.kept);
    std::printf("), and job %s, which checks every output once they have ended\n",
                check_job.c_str());
    std::printf("denoir: follow them with: squeue -j %s,%s\n", job.c_str(), check_job.c_str());
    // Must match the check's --output pattern and job name: job 1235 writes denoir-check-1235.log.
    std::printf("denoir: logs in %s/, the check's report in %s\n", o.logs.c_str(),
                (fs::path(o.logs) / ("denoir-check-" + check_job + ".log")).c_str());
    std::printf(
        "denoir: after a failure or a cancel, the same command again renders what is "
        "missing\n");
    return static_cast<int>(kExitOk);
  };
  return RunRender(render, submit_plan);
}

}  // namespace denoir::cli
