"""The words of a refusal as the package gives them, beside the tool's."""

import re

# The tool names its own flags and commands where the package names its calls.
TOOL_TERMS = re.compile(r"--[a-z]|qvcpu devices")


def same_words(answer, want):
    """Whether a refusal's words are the tool's: the same reason, and the same words
    wherever the tool's name none of its flags, which the package words as its calls."""
    if answer.reason != want["reason"]:
        return False
    for ours, tools in ((answer.explanation, want["error"]), (answer.hint, want["hint"])):
        if TOOL_TERMS.search(ours):
            return False
        if not TOOL_TERMS.search(tools) and ours != tools:
            return False
    return True
