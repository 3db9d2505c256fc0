# Sourced: junit_case FILE SUITE CASE [LOG]
# Writes a JUnit file with one test case: passed without LOG, failed with
# the end of LOG as its message. test_summary.sh counts these files like
# those of catkin's own tests.
junit_case()
{
    local file="$1" suite="$2" name="$3" log="${4:-}"
    mkdir -p "$(dirname "$file")"
    if [ -z "$log" ]; then
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="%s" tests="1" failures="0" errors="0">\n  <testcase classname="%s" name="%s"/>\n</testsuite>\n' \
            "$suite" "$suite" "$name" >"$file"
        return
    fi
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="%s" tests="1" failures="1" errors="0">\n  <testcase classname="%s" name="%s">\n    <failure message="see the output">' \
            "$suite" "$suite" "$name"
        tail -n 60 "$log" | tr -d '\000-\010\013\014\016-\037' | sed -e 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g'
        printf '</failure>\n  </testcase>\n</testsuite>\n'
    } >"$file"
}
