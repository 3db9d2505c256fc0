#!/usr/bin/python3
"""The jsk stand-ins of the workspace give way to installed packages.

Builds a small workspace in a temporary folder from the repository's
top-level CMakeLists.txt, cmake/stand_ins.cmake, both stand-ins and a package
that uses them, and configures it the way catkin_make does, while a fake
underlay prefix comes and goes:
  1. nothing installed: both stand-ins are built and used;
  2. jsk_rviz_plugins installed in the underlay: its stand-in is set aside
     (CATKIN_IGNORE), what its build left in devel is removed, the user
     package and rospack find the installed one; the other stand-in stays;
  3. the underlay removed again: the stand-in is back.
A CATKIN_IGNORE the user wrote is left alone, and the script mode says when
it changed something (the Makefile reconfigures then).
Writes a JUnit result file with one case per step."""
import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import quoteattr

USER_PACKAGE_XML = """<?xml version="1.0"?>
<package format="2">
  <name>stand_in_user</name>
  <version>0.0.1</version>
  <description>uses both messages</description>
  <maintainer email="user@example.com">a</maintainer>
  <license>BSD</license>
  <buildtool_depend>catkin</buildtool_depend>
  <depend>jsk_rviz_plugins</depend>
  <depend>jsk_recognition_msgs</depend>
</package>
"""

USER_CMAKE = """cmake_minimum_required(VERSION 3.0.2)
project(stand_in_user)
find_package(catkin REQUIRED COMPONENTS jsk_rviz_plugins jsk_recognition_msgs)
message(STATUS "user: jsk_rviz_plugins from ${jsk_rviz_plugins_DIR}")
message(STATUS "user: jsk_recognition_msgs from ${jsk_recognition_msgs_DIR}")
catkin_package()
"""

INSTALLED_PACKAGE_XML = """<?xml version="1.0"?>
<package format="2">
  <name>jsk_rviz_plugins</name>
  <version>2.1.7</version>
  <description>the installed package</description>
  <maintainer email="user@example.com">a</maintainer>
  <license>BSD</license>
  <buildtool_depend>catkin</buildtool_depend>
</package>
"""

INSTALLED_CONFIG = """set(jsk_rviz_plugins_FOUND TRUE)
set(jsk_rviz_plugins_INCLUDE_DIRS "")
set(jsk_rviz_plugins_LIBRARIES "")
"""


class Check:
    def __init__(self):
        self.cases = []

    def case(self, name, problems):
        self.cases.append((name, problems))
        print('%s: %s' % (name, '; '.join(problems) if problems else 'ok'))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)


def configure(ws, prefixes):
    env = dict(os.environ)
    env.pop('CMAKE_PREFIX_PATH', None)
    if prefixes:
        env['CMAKE_PREFIX_PATH'] = ':'.join(prefixes)
    build = os.path.join(ws, 'build')
    os.makedirs(build, exist_ok=True)
    r = subprocess.run(['cmake', os.path.join(ws, 'src'), '-DCATKIN_DEVEL_PREFIX=' + os.path.join(ws, 'devel'),
                        '-DPYTHON_EXECUTABLE=/usr/bin/python3'],
                       cwd=build, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    return r.returncode, r.stdout


def rospack_find(name, package_path):
    env = dict(os.environ)
    env['ROS_PACKAGE_PATH'] = ':'.join(package_path)
    env['ROS_HOME'] = tempfile.mkdtemp(prefix='rospack_home_')  # no cached crawl
    r = subprocess.run(['/usr/bin/python3', '-c',
                        'import rospkg, sys; print(rospkg.RosPack().get_path(sys.argv[1]))', name],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    shutil.rmtree(env['ROS_HOME'], ignore_errors=True)
    return r.stdout.strip()


def script(root, ws, prefixes):
    r = subprocess.run(['cmake', '-DSOURCE_DIR=' + os.path.join(ws, 'src'), '-DDEVEL_PREFIX=' + os.path.join(ws, 'devel'),
                        '-DPREFIXES=' + ';'.join(prefixes), '-P', os.path.join(root, 'cmake', 'stand_ins.cmake')],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    return r.returncode, r.stdout


def expect(problems, condition, text):
    if not condition:
        problems.append(text)


def main():
    out_file, root = sys.argv[1], os.path.abspath(sys.argv[2])
    check = Check()
    tmp = tempfile.mkdtemp(prefix='stand_ins_')
    try:
        ws = os.path.join(tmp, 'ws')
        os.makedirs(os.path.join(ws, 'cmake'))
        os.makedirs(os.path.join(ws, 'src'))
        shutil.copy(os.path.join(root, 'cmake', 'stand_ins.cmake'), os.path.join(ws, 'cmake'))
        shutil.copy(os.path.join(root, 'src', 'CMakeLists.txt'), os.path.join(ws, 'src'))
        for name in ('jsk_rviz_plugins', 'jsk_recognition_msgs'):
            shutil.copytree(os.path.join(root, 'src', name), os.path.join(ws, 'src', name),
                            ignore=shutil.ignore_patterns('CATKIN_IGNORE'))
        write(os.path.join(ws, 'src', 'stand_in_user', 'package.xml'), USER_PACKAGE_XML)
        write(os.path.join(ws, 'src', 'stand_in_user', 'CMakeLists.txt'), USER_CMAKE)
        underlay = os.path.join(tmp, 'underlay')
        devel = os.path.join(ws, 'devel')
        ignore = os.path.join(ws, 'src', 'jsk_rviz_plugins', 'CATKIN_IGNORE')
        other_ignore = os.path.join(ws, 'src', 'jsk_recognition_msgs', 'CATKIN_IGNORE')
        devel_config = os.path.join(devel, 'share', 'jsk_rviz_plugins', 'cmake')
        package_path = [os.path.join(ws, 'src'), os.path.join(underlay, 'share')]

        # 1. Nothing installed.
        problems = []
        rc, out = configure(ws, [])
        expect(problems, rc == 0, 'configure failed: ' + out[-2000:])
        expect(problems, not os.path.exists(ignore), 'stand-in set aside with nothing installed')
        expect(problems, 'user: jsk_rviz_plugins from ' + devel_config in out, 'the user package did not get the stand-in')
        expect(problems, os.path.isdir(devel_config), 'no stand-in build output in devel')
        check.case('nothing installed: the stand-ins are built', problems)

        # 2. The real jsk_rviz_plugins installed in an underlay.
        write(os.path.join(underlay, 'share', 'jsk_rviz_plugins', 'package.xml'), INSTALLED_PACKAGE_XML)
        write(os.path.join(underlay, 'share', 'jsk_rviz_plugins', 'cmake', 'jsk_rviz_pluginsConfig.cmake'),
              INSTALLED_CONFIG)
        write(os.path.join(underlay, '.catkin'), '')
        problems = []
        rc, out = configure(ws, [underlay])
        expect(problems, rc == 0, 'configure failed: ' + out[-2000:])
        expect(problems, os.path.exists(ignore), 'the stand-in was not set aside')
        expect(problems, not os.path.exists(other_ignore), 'the stand-in of the package not installed was set aside')
        expect(problems, not os.path.exists(devel_config), 'the stand-in\'s build output is still in devel')
        expect(problems, not os.path.exists(os.path.join(devel, 'include', 'jsk_rviz_plugins')),
               'the stand-in\'s headers are still in devel')
        expect(problems, 'user: jsk_rviz_plugins from ' + os.path.join(underlay, 'share', 'jsk_rviz_plugins', 'cmake')
               in out, 'the user package did not get the installed package')
        expect(problems, 'user: jsk_recognition_msgs from ' + os.path.join(devel, 'share', 'jsk_recognition_msgs', 'cmake')
               in out, 'the other stand-in is not used')
        expect(problems, '- jsk_rviz_plugins\n' not in out, 'catkin still lists the stand-in')
        found = rospack_find('jsk_rviz_plugins', package_path)
        expect(problems, found == os.path.join(underlay, 'share', 'jsk_rviz_plugins'), 'rospkg finds ' + found)
        check.case('installed: the stand-in gives way', problems)

        problems = []
        rc, out = script(root, ws, [underlay])
        expect(problems, rc == 0 and 'stand-ins changed' not in out, 'nothing to change, yet: ' + out)
        check.case('script mode: quiet when nothing changes', problems)

        # 3. The installed package gone again.
        shutil.rmtree(underlay)
        problems = []
        rc, out = configure(ws, [])
        expect(problems, rc == 0, 'configure failed: ' + out[-2000:])
        expect(problems, not os.path.exists(ignore), 'the stand-in did not come back')
        expect(problems, 'user: jsk_rviz_plugins from ' + devel_config in out, 'the user package did not get the stand-in')
        found = rospack_find('jsk_rviz_plugins', package_path)
        expect(problems, found == os.path.join(ws, 'src', 'jsk_rviz_plugins'), 'rospkg finds ' + found)
        check.case('uninstalled: the stand-in is back', problems)

        # A CATKIN_IGNORE of the user's own stays; the script says when it changed something.
        problems = []
        write(other_ignore, 'mine\n')
        write(os.path.join(underlay, 'share', 'jsk_rviz_plugins', 'package.xml'), INSTALLED_PACKAGE_XML)
        rc, out = script(root, ws, [underlay])
        expect(problems, rc == 0 and 'stand-ins changed' in out, 'no change reported: ' + out)
        expect(problems, os.path.exists(ignore), 'script mode did not set the stand-in aside')
        shutil.rmtree(underlay)
        rc, out = script(root, ws, [])
        expect(problems, rc == 0 and 'stand-ins changed' in out, 'no change reported: ' + out)
        expect(problems, not os.path.exists(ignore), 'script mode did not bring the stand-in back')
        expect(problems, os.path.exists(other_ignore), 'the user\'s own CATKIN_IGNORE was removed')
        check.case('script mode and a CATKIN_IGNORE of the user', problems)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    failures = sum(1 for _, p in check.cases if p)
    os.makedirs(os.path.dirname(out_file), exist_ok=True)
    with open(out_file, 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n')
        f.write('<testsuite name="stand_ins" tests="%d" failures="%d" errors="0">\n' % (len(check.cases), failures))
        for name, problems in check.cases:
            f.write('  <testcase classname="stand_ins" name=%s>' % quoteattr(name))
            if problems:
                f.write('<failure message=%s/>' % quoteattr('; '.join(problems)))
            f.write('</testcase>\n')
        f.write('</testsuite>\n')
    print('%d cases, %d failed' % (len(check.cases), failures))
    return 0


if __name__ == '__main__':
    sys.exit(main())
