# Sourced by the scripts that run sanitizer-built programs: every finding
# stops the program with a non-zero exit status. ThreadSanitizer (make tsan)
# reports every finding and then exits with status 66; reports that lie
# inside ROS, PCL and other libraries not built with it are left out as
# tsan_suppressions.txt explains.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/tsan_suppressions.txt"
