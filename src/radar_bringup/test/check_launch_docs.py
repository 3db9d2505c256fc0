#!/usr/bin/python3
"""Checks that every <arg> declared in the launch files has a doc= text and
that every argument passed to an included file is declared there. Writes a
JUnit result file with one case per launch file."""
import os
import sys
import xml.etree.ElementTree as ET

from junit_result import write_result


def problems_of(path, launch_dir):
    found = []
    root = ET.parse(path).getroot()
    for arg in root.iter('arg'):
        if arg.get('value') is None and not (arg.get('doc') or '').strip():
            found.append('argument "%s" has no doc text' % arg.get('name'))
    for inc in root.iter('include'):
        target = inc.get('file', '').replace('$(find radar_bringup)/launch', launch_dir)
        if not os.path.isfile(target):
            continue
        declared = {a.get('name') for a in ET.parse(target).getroot().findall('arg')}
        for passed in inc.findall('arg'):
            if passed.get('name') not in declared:
                found.append('passes "%s" to %s, which does not declare it'
                             % (passed.get('name'), os.path.basename(target)))
    return found


def main():
    out_file, launch_dir = sys.argv[1], sys.argv[2]
    cases = []
    for dirpath, _, names in os.walk(launch_dir):
        for name in sorted(names):
            if name.endswith('.launch'):
                path = os.path.join(dirpath, name)
                cases.append((os.path.relpath(path, launch_dir), problems_of(path, launch_dir)))
    for name, probs in cases:
        if probs:
            print('%s: %s' % (name, '; '.join(probs)))
    failures = write_result(out_file, 'launch_docs', [(name, '; '.join(probs), '', None) for name, probs in cases])
    print('%d launch files checked, %d with problems' % (len(cases), failures))
    return 0


if __name__ == '__main__':
    sys.exit(main())
