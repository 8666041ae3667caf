"""Whether a call lets other Python threads run while it works."""
import sys
import threading


def other_threads_run_during(call, attempts=50):
    """True when another Python thread takes the interpreter while call() runs.

    The switch interval is raised so far that the calling thread never hands
    the interpreter over on its own: a waiting thread can then only run while
    the call has released the interpreter lock (or after the call, which the
    phase it records tells apart). On a busy machine the waiting thread may
    not be given a processor while one call works: the call is repeated, up
    to attempts times, until it has been. A call that keeps the lock never
    lets it in, however often it is made."""
    phase = ["before"]
    seen = []
    go = threading.Event()

    def waiter():
        go.wait()
        seen.append(phase[0])

    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    thread = threading.Thread(target=waiter)
    try:
        thread.start()
        go.set()
        phase[0] = "during"
        for _ in range(attempts):
            call()
            if seen:
                break
        phase[0] = "after"
    finally:
        thread.join()
        sys.setswitchinterval(old)
    return seen == ["during"]
