#!/usr/bin/python3
"""Runs the commands of the workspace's README as a user would type them: each
in a fresh shell (an empty environment but for PATH, HOME and the test's own
ROS master) after `source devel/setup.bash`, in a scratch folder that links to
the workspace's src/, devel/, scripts/ and Makefile, so that what the commands
write stays out of the workspace.

Commands come from the indented code blocks (continued lines joined) of the
README and of the documents under docs/ that hold commands.
A block's earlier `source` and `cd` lines are run again before each later
command of the block. A command passes when it exits with status 0, or when it
is still running after its time limit (programs that run until Ctrl-C: it then
gets SIGINT as from Ctrl-C), and in both cases its output shows none of the
failure texts below. A line ending in `&` runs in the background until its
block ends. `make` lines run as `make -n` (they are the entry points that
install, build and run all of this themselves); the README's listing of a
launch file's arguments (`--ros-args`) is run for every launch file, which
must list no argument as required except the ones the user has to give.

Runs in a network namespace of its own when root (its radars bind port 9504).
Writes a JUnit result file with one case per command.

    check_readme_commands.py RESULT.xml WORKSPACE_ROOT DEVEL_DIR
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from junit_result import write_result, xml_text

# Seconds a command may run before it gets Ctrl-C; it passes if it was still
# running then.
TIME_LIMIT = 12
# Texts that show a command failed, whatever its exit status.
FAILURE_TEXTS = ['command not found', 'No such file or directory', "Couldn't find", 'RLException',
                 'Traceback', '[FATAL]', 'ERROR: ', 'process has died', 'cannot read', 'cannot convert', 'Invalid']

# The documents whose commands are run, relative to the workspace.
DOCUMENTS = ['README.md', 'docs/sanitizers.md', 'docs/fuzzing.md', 'docs/benchmarks.md']
# Blocks that hold no command, by their first line, and why.
NOT_COMMANDS = [
    (r'^ip netns exec NS make tsan', 'the record of a run on the development machine and its output'),
    (r'^# front centre', 'an example of a calibration file'),
    (r'^FIELDS ', 'an example of a PCD header'),
]
# Commands this machine cannot run as written, and why.
NOT_HERE = [
    (r'^tcpdump -i eth0 ', 'needs a network interface eth0 that carries a radar\'s datagrams'),
]
# Launch file arguments that the user must give.
REQUIRED_ARGS = {'replay_capture.launch': ['capture_file'], 'pcd_playback.launch': ['data_path']}


def readme_blocks(path):
    """The indented code blocks of a document: lists of (line number, command)."""
    blocks, block = [], []
    with open(path) as f:
        lines = f.read().split('\n')
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith('    ') and line.strip():
            number, text = i + 1, line[4:]
            while text.endswith('\\') and i + 1 < len(lines):
                i += 1
                text = text[:-1] + ' ' + lines[i].strip()
            block.append((number, text))
        elif block:
            blocks.append(block)
            block = []
        i += 1
    if block:
        blocks.append(block)
    return blocks


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


def stop_group(process, grace=10):
    """Ctrl-C to the command's process group (background jobs and roslaunch's
    nodes too, which may outlive the shell), then SIGKILL to what is left
    after `grace` s."""
    for sig, wait in ((signal.SIGINT, grace), (signal.SIGKILL, 5)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            break
        deadline = time.time() + wait
        while time.time() < deadline:
            process.poll()  # reaps the shell, whose id names the group
            if not group_alive(process.pid):
                break
            time.sleep(0.1)
    process.wait()


def processes_under(folder):
    """Ids of the processes whose command line names `folder`: roslaunch
    starts every node in a session of its own, so a node can outlive the
    group of the command that launched it."""
    ids = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open('/proc/%s/cmdline' % entry, 'rb') as f:
                if folder.encode() in f.read():
                    ids.append(int(entry))
        except OSError:
            pass
    return ids


def stop_strays(folder, grace=10):
    """Ctrl-C, then SIGKILL after `grace` s, to what still runs from `folder`."""
    for sig, wait in ((signal.SIGINT, grace), (signal.SIGKILL, 5)):
        ids = processes_under(folder)
        for pid in ids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.time() + wait
        while ids and time.time() < deadline and processes_under(folder):
            time.sleep(0.1)


class Runner:
    def __init__(self, root, devel, scratch, master_uri):
        self.root, self.devel, self.scratch = root, devel, scratch
        self.env = {'PATH': '/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin',
                    'HOME': os.path.join(scratch, 'home'), 'LANG': 'C.UTF-8',
                    'ROS_MASTER_URI': master_uri, 'ROS_IP': '127.0.0.1'}
        os.makedirs(self.env['HOME'])
        self.count = 0

    @staticmethod
    def terminal_signals():
        """Ctrl-C and Ctrl-\\ as at a terminal: whatever started the check (a
        background job, say) may have left them ignored, and programs such as
        rosbag fail on a SIGINT they find ignored at start."""
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        signal.signal(signal.SIGQUIT, signal.SIG_DFL)

    def start(self, script):
        self.count += 1
        log = open(os.path.join(self.scratch, 'command_%d.log' % self.count), 'w+')
        process = subprocess.Popen(['bash', '--noprofile', '--norc', '-c', script], cwd=self.scratch, env=self.env,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True, preexec_fn=self.terminal_signals)
        return process, log

    @staticmethod
    def output_of(log):
        log.flush()
        log.seek(0)
        return log.read()

    def run(self, script, limit=TIME_LIMIT):
        """(status or 'running', output) of a foreground command."""
        process, log = self.start(script)
        try:
            status = process.wait(limit)
        except subprocess.TimeoutExpired:
            status = 'running'
        stop_group(process)
        stop_strays(self.scratch)
        return status, self.output_of(log)


def report(name, verdict, problem, output):
    print('%s\n  %s%s' % (name, verdict, ': FAILED, ' + problem if problem else ''))
    if problem:
        print('  ' + '\n  '.join(xml_text(output).strip().split('\n')[-25:]))


def failure_of(status, output):
    for text in FAILURE_TEXTS:
        if text in output:
            return 'output says "%s"' % text
    if status != 0 and status != 'running':
        return 'exit status %s' % status
    return None


def check_block(runner, document, block, results):
    first = block[0][1]
    for pattern, reason in NOT_COMMANDS:
        if re.search(pattern, first):
            print('%s line %d: not run: %s' % (document, block[0][0], reason))
            return
    prelude = ['source devel/setup.bash']
    background = []
    for number, command in block:
        name = '%s line %d: %s' % (document, number, command)
        reason = next((r for p, r in NOT_HERE if re.search(p, command)), None)
        if reason is None and 'devel_sanitize/' in command and \
                not os.path.isdir(os.path.join(runner.root, 'devel_sanitize')):
            reason = 'needs the sanitizer build (make sanitize-build)'
        if reason:
            print('%s\n  not run: %s' % (name, reason))
            results.append((name, None, '', reason))
            continue
        runnable = re.sub(r'^make ', 'make -n ', command)
        script = '\n'.join(prelude + [runnable])
        if command.rstrip().endswith('&'):
            process, log = runner.start(script + '\nwait')
            background.append((name, process, log))
            time.sleep(3)
            continue
        status, output = runner.run(script)
        problem = failure_of(status, output)
        report(name, 'exit status %s' % status if status != 'running' else 'still running after %d s' % TIME_LIMIT,
               problem, output)
        results.append((name, problem, output[-4000:], None))
        if re.match(r'^(source|cd) ', command):
            prelude.append(command)
    for name, process, log in background:
        stop_group(process)
        stop_strays(runner.scratch)
        output = runner.output_of(log)
        problem = failure_of('running', output)
        report(name, 'in the background', problem, output)
        results.append((name, problem, output[-4000:], None))


def check_launch_arguments(runner, results):
    launch_dir = os.path.join(runner.root, 'src', 'radar_bringup', 'launch')
    for launch in sorted(f for f in os.listdir(launch_dir) if f.endswith('.launch')):
        name = 'roslaunch radar_bringup %s --ros-args' % launch
        status, output = runner.run('source devel/setup.bash\n' + name)
        required, in_required = [], False
        for line in output.split('\n'):
            if line.endswith('Arguments:'):
                in_required = line == 'Required Arguments:'
            elif in_required and line.startswith('  '):
                required.append(line.strip().split(':')[0])
        problem = failure_of(status, output)
        wanted = REQUIRED_ARGS.get(launch, [])
        if problem is None and sorted(required) != sorted(wanted):
            problem = 'required arguments %s, expected %s' % (required, wanted)
        if problem is None and 'Optional Arguments:' not in output:
            problem = 'no argument listed'
        report(name, 'required: %s' % (required or 'none'), problem, output)
        results.append((name, problem, output[-4000:], None))


def prepare(runner):
    """What the README takes as done before its commands: the demo's
    recording in demo_output/ (the playback command plays the latest)."""
    pcd = os.path.join(runner.scratch, 'demo_output', 'pcd-20270101-000000')
    status, output = runner.run('source devel/setup.bash\n'
                                'mkdir -p %s && radar_sim --pcap demo.pcap --no-send --frames 20 --radar 0 && '
                                'radar_convert demo.pcap --pcd %s' % (pcd, pcd), limit=120)
    if status != 0:
        raise RuntimeError('cannot prepare the demo recording: %s' % output)


def main():
    out_file, root, devel = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    if os.geteuid() == 0 and os.environ.get('README_CHECK_NETNS') != '1':
        # A network namespace of its own: the README's radars bind port 9504.
        os.environ['README_CHECK_NETNS'] = '1'
        os.execvp('unshare', ['unshare', '--net', '--', sys.executable] + sys.argv)
    if os.environ.get('README_CHECK_NETNS') == '1':
        subprocess.check_call(['ip', 'link', 'set', 'lo', 'up'])
    else:
        print('not root: the commands run in the machine\'s own network namespace')

    scratch = tempfile.mkdtemp(prefix='readme_commands_')
    for name in ('src', 'scripts', 'Makefile', 'cmake', 'devel_sanitize'):
        if os.path.exists(os.path.join(root, name)):
            os.symlink(os.path.join(root, name), os.path.join(scratch, name))
    os.symlink(devel, os.path.join(scratch, 'devel'))

    port = free_port()
    master_uri = 'http://127.0.0.1:%d' % port
    master_env = dict(os.environ, ROS_MASTER_URI=master_uri, ROS_IP='127.0.0.1')
    master = subprocess.Popen(['rosmaster', '--core', '-p', str(port)], env=master_env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.STDOUT, start_new_session=True)
    results = []
    try:
        runner = Runner(root, devel, scratch, master_uri)
        prepare(runner)
        for document in DOCUMENTS:
            for block in readme_blocks(os.path.join(root, document)):
                check_block(runner, document, block, results)
        check_launch_arguments(runner, results)
    finally:
        stop_strays(scratch)
        stop_group(master)
        shutil.rmtree(scratch, ignore_errors=True)

    failures = write_result(out_file, 'readme_commands', results)
    print('%d commands checked, %d failed' % (len(results), failures))
    return 0


if __name__ == '__main__':
    sys.exit(main())
