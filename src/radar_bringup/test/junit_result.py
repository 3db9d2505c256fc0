"""The JUnit result file of the workspace's Python checks."""
import os
import re
from xml.sax.saxutils import quoteattr


def xml_text(text):
    """`text` without the characters XML cannot hold (colour sequences' escapes)."""
    return re.sub(r'[\x00-\x08\x0b\x0c\x0e-\x1f]', '', text)


def write_result(out_file, suite, cases):
    """`cases`: (name, failure message or None, details, skip reason or None).
    Returns the number of failures."""
    failures = sum(1 for _, failure, _, _ in cases if failure)
    skipped = sum(1 for _, failure, _, skip in cases if skip and not failure)
    os.makedirs(os.path.dirname(out_file), exist_ok=True)
    with open(out_file, 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n')
        f.write('<testsuite name="%s" tests="%d" failures="%d" errors="0" skipped="%d">\n'
                % (suite, len(cases), failures, skipped))
        for name, failure, details, skipped in cases:
            f.write('  <testcase classname="%s" name=%s>' % (suite, quoteattr(name)))
            if failure:
                f.write('<failure message=%s>%s</failure>' % (quoteattr(failure), quoteattr(xml_text(details))[1:-1]))
            elif skipped:
                f.write('<skipped message=%s/>' % quoteattr(skipped))
            f.write('</testcase>\n')
        f.write('</testsuite>\n')
    return failures
