"""How a check ends: its problems, one a line, and exit status 1; or its
one line of success and 0."""


def finish(problems, heading, success):
    if problems:
        print(heading + ":\n  " + "\n  ".join(problems))
        return 1
    print(success)
    return 0
