#!/usr/bin/env python3
"""Shell completions (bash, zsh, fish) and the manual page of the `tessel` tool, written from
the tool's own help texts, so that they say what `tessel --help` and `tessel COMMAND --help`
say.

    help_docs.py TESSEL OUTPUT_DIR

writes OUTPUT_DIR/tessel.bash, OUTPUT_DIR/_tessel, OUTPUT_DIR/tessel.fish and
OUTPUT_DIR/tessel.1.
"""
import os
import re
import subprocess
import sys
from dataclasses import dataclass, field

# ---- reading the help texts ---------------------------------------------------------------

VALUE_TYPES = ("TEXT", "INT", "UINT", "FLOAT", "NUMBER", "ENUM", "PATH", "FILE", "DIR")


@dataclass
class Option:
    short: list  # "-o"
    long: list  # "--output"
    value: str = ""  # the value's type ("TEXT"), empty for a flag
    choices: list = field(default_factory=list)
    repeats: bool = False
    required: bool = False
    description: str = ""

    def names(self):
        return self.short + self.long

    # What completes the option's value: "choices", "directories", "files" or "" (none).
    def completes(self):
        if not self.value:
            return ""
        if self.choices:
            return "choices"
        # A directory when the description names one before any file.
        folder = re.search(r"\b(directory|folder)\b", self.description)
        file = re.search(r"\bfile", self.description, re.IGNORECASE)
        if folder and (not file or folder.start() < file.start()):
            return "directories"
        if self.value in ("INT", "UINT", "FLOAT", "NUMBER"):
            return ""
        return "files"


@dataclass
class Command:
    name: str
    summary: str
    usage: str = ""
    positionals: list = field(default_factory=list)
    options: list = field(default_factory=list)
    footer: list = field(default_factory=list)

    def completes(self):  # what its positional arguments are
        if not self.positionals:
            return ""
        return "directories" if any(p.completes() == "directories" for p in self.positionals) else "files"


def run_help(tessel, *args):
    result = subprocess.run([tessel, *args, "--help"], capture_output=True, text=True,
                            env=dict(os.environ, HOME="/nonexistent", COLUMNS="200"))
    if result.returncode != 0:
        sys.exit(f"help_docs: {' '.join([tessel, *args])} --help failed: {result.stderr}")
    return result.stdout.splitlines()


ENTRY = re.compile(r"^  (\S.*?)(?:\s{2,}(\S.*))?$")


def parse_entry(left, description, positional):
    words = left.split()
    option = Option([], [], description=description or "")
    if positional:
        option.long = [words[0]]
        rest = words[1:]
    else:
        for name in words[0].split(","):
            (option.long if name.startswith("--") else option.short).append(name)
        rest = words[1:]
    for word in rest:
        base, _, choices = word.partition(":")
        if base in VALUE_TYPES and not option.value:
            option.value = base
            if choices.startswith("{") and choices.endswith("}"):
                option.choices = choices[1:-1].split(",")
        elif word == "...":
            option.repeats = True
        elif word == "REQUIRED":
            option.required = True
    return option


def parse_help(lines):
    """The parts of one help text: its description lines, usage, positionals, options,
    subcommands (name, summary) and the text after them."""
    parts = {"description": [], "usage": "", "Positionals": [], "Options": [], "Subcommands": [], "footer": []}
    section = "description"
    pending = None  # an entry whose description is on the next line
    for line in lines:
        if line.startswith("Usage: "):
            parts["usage"] = line[len("Usage: "):]
            section = "between"
            continue
        header = line.rstrip(":")
        if line.endswith(":") and header in ("Positionals", "Options", "Subcommands"):
            section = header
            continue
        if section in ("Positionals", "Options", "Subcommands"):
            if not line.strip():
                section = "after"
                continue
            if pending is not None and line.startswith(" " * 10):
                parts[section].append((pending, line.strip()))
                pending = None
                continue
            match = ENTRY.match(line)
            if match and match.group(2):
                parts[section].append((match.group(1), match.group(2)))
            elif match:
                pending = match.group(1).strip()
            continue
        if section == "description":
            parts["description"].append(line)
        elif section == "after":
            parts["footer"].append(line)
    while parts["footer"] and not parts["footer"][0].strip():
        parts["footer"].pop(0)
    while parts["footer"] and not parts["footer"][-1].strip():
        parts["footer"].pop()
    return parts


def read_tool(tessel):
    top = parse_help(run_help(tessel))
    version = subprocess.run([tessel, "--version"], capture_output=True, text=True).stdout.split()
    tool = {
        "description": [line for line in top["description"] if line.strip()],
        "usage": top["usage"],
        "options": [parse_entry(left, text, False) for left, text in top["Options"]],
        "commands": [],
        "version": version[1] if len(version) > 1 else "",
    }
    for name, summary in top["Subcommands"]:
        parts = parse_help(run_help(tessel, name))
        tool["commands"].append(Command(
            name=name, summary=summary, usage=parts["usage"],
            positionals=[parse_entry(left, text, True) for left, text in parts["Positionals"]],
            options=[parse_entry(left, text, False) for left, text in parts["Options"]
                     if not left.startswith("-h,--help")],
            footer=parts["footer"]))
    return tool


# ---- bash ---------------------------------------------------------------------------------

def bash_value_cases(options, indent):
    cases = []
    for kind in ("files", "directories", "choices", ""):
        for option in options:
            if not option.value or option.completes() != kind:
                continue
            names = "|".join(option.names())
            if kind == "files":
                action = "_tessel_files -f"
            elif kind == "directories":
                action = "_tessel_files -d"
            elif kind == "choices":
                action = f'mapfile -t COMPREPLY < <(compgen -W "{" ".join(option.choices)}" -- "$cur")'
            else:
                action = ":"
            cases.append(f"{indent}{names}) {action}; return ;;")
    return cases


def write_bash(tool):
    global_options = tool["options"]
    valued = [n for o in global_options if o.value for n in o.names()]
    lines = [
        "# bash completion for tessel; written from its help texts when the tool is built.",
        "_tessel_files() {  # -f files, -d directories",
        '  compopt -o filenames 2>/dev/null',
        '  mapfile -t COMPREPLY < <(compgen "$1" -- "$cur")',
        "}",
        "",
        "_tessel() {",
        '  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} command="" i',
        f'  local commands="{" ".join(c.name for c in tool["commands"])}"',
        "  for ((i = 1; i < COMP_CWORD; i++)); do",
        '    case ${COMP_WORDS[i]} in',
        f"      {'|'.join(valued)}) ((i++)) ;;" if valued else "",
        "      -*) ;;",
        '      *) command=${COMP_WORDS[i]}; break ;;',
        "    esac",
        "  done",
        '  case $prev in',
        *bash_value_cases(global_options, "    "),
        "  esac",
        f'  local options="{" ".join(n for o in global_options for n in o.names())}" arguments=""',
        '  case $command in',
    ]
    for command in tool["commands"]:
        lines.append(f"    {command.name})")
        lines.append(f'      options+=" {" ".join(n for o in command.options for n in o.names())}"')
        lines.append(f'      arguments={command.completes() or "none"}')
        cases = bash_value_cases(command.options, "        ")
        if cases:
            lines += ['      case $prev in', *cases, "      esac"]
        lines.append("      ;;")
    lines += [
        "  esac",
        '  if [[ $cur == -* ]]; then',
        '    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")',
        '  elif [[ -z $command ]]; then',
        '    mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")',
        '  elif [[ $arguments == files ]]; then',
        "    _tessel_files -f",
        '  elif [[ $arguments == directories ]]; then',
        "    _tessel_files -d",
        "  fi",
        "}",
        "complete -F _tessel tessel",
    ]
    return "\n".join(line for line in lines if line != "") + "\n"


# ---- zsh ----------------------------------------------------------------------------------

def zsh_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def zsh_option(option):
    description = option.description.replace("\\", "\\\\").replace("]", "\\]").replace("[", "\\[")
    names = option.names()
    exclusion = f"({' '.join(names)})" if len(names) > 1 else ""
    action = ""
    if option.value:
        kind = option.completes()
        value = option.long[0].lstrip("-") if option.long else option.value.lower()
        if kind == "files":
            action = f":{value}:_files"
        elif kind == "directories":
            action = f":{value}:_files -/"
        elif kind == "choices":
            action = f":{value}:({' '.join(option.choices)})"
        else:
            action = f":{value}: "
    repeat = "*" if option.repeats else ""
    if len(names) > 1:
        return f"{zsh_quote(repeat + exclusion)}{{{','.join(names)}}}{zsh_quote('[' + description + ']' + action)}"
    return zsh_quote(f"{repeat}{names[0]}[{description}]{action}")


def write_zsh(tool):
    lines = [
        "#compdef tessel",
        "# zsh completion for tessel; written from its help texts when the tool is built.",
        "_tessel() {",
        "  local -a global_options commands",
        "  global_options=(",
        *[f"    {zsh_option(o)}" for o in tool["options"]],
        "  )",
        "  commands=(",
        *[f"    {zsh_quote(c.name + ':' + c.summary)}" for c in tool["commands"]],
        "  )",
        "  local curcontext=$curcontext state line",
        "  _arguments -C $global_options '1:command:->command' '*::argument:->argument'",
        "  case $state in",
        "    command) _describe -t commands 'tessel command' commands ;;",
        "    argument)",
        "      case $words[1] in",
    ]
    for command in tool["commands"]:
        arguments = {"files": "'*:file:_files'", "directories": "'*:directory:_files -/'"}.get(command.completes(), "")
        specs = " ".join([zsh_option(o) for o in command.options] + ([arguments] if arguments else []))
        lines.append(f"        {command.name}) _arguments $global_options {specs} ;;")
    lines += [
        "      esac",
        "      ;;",
        "  esac",
        "}",
        '_tessel "$@"',
    ]
    return "\n".join(lines) + "\n"


# ---- fish ---------------------------------------------------------------------------------

def fish_quote(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def fish_option(option, condition):
    parts = ["complete -c tessel"]
    if condition:
        parts.append(f"-n {fish_quote(condition)}")
    parts += [f"-s {n[1:]}" for n in option.short] + [f"-l {n[2:]}" for n in option.long]
    kind = option.completes()
    if kind == "files":
        parts.append("-r -F")
    elif kind == "directories":
        parts.append("-x -a '(__fish_complete_directories)'")
    elif kind == "choices":
        parts.append(f"-x -a {fish_quote(' '.join(option.choices))}")
    elif option.value:
        parts.append("-x")
    parts.append(f"-d {fish_quote(option.description)}")
    return " ".join(parts)


def write_fish(tool):
    names = " ".join(c.name for c in tool["commands"])
    lines = [
        "# fish completion for tessel; written from its help texts when the tool is built.",
        "complete -c tessel -f",
        *[fish_option(o, "") for o in tool["options"]],
    ]
    for command in tool["commands"]:
        lines.append(f"complete -c tessel -n {fish_quote('not __fish_seen_subcommand_from ' + names)} "
                     f"-a {command.name} -d {fish_quote(command.summary)}")
    for command in tool["commands"]:
        condition = f"__fish_seen_subcommand_from {command.name}"
        lines += [fish_option(o, condition) for o in command.options]
        if command.completes() == "files":
            lines.append(f"complete -c tessel -n {fish_quote(condition)} -F")
        elif command.completes() == "directories":
            lines.append(f"complete -c tessel -n {fish_quote(condition)} -x -a '(__fish_complete_directories)'")
    return "\n".join(lines) + "\n"


# ---- the manual page ----------------------------------------------------------------------

def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def man_option(option, positional=False):
    names = ", ".join(f"\\fB{roff(n)}\\fR" for n in option.names()) if not positional else f"\\fI{roff(option.long[0])}\\fR"
    value = f" \\fI{option.value}\\fR" if option.value and not positional else ""
    if option.choices:
        value = " " + "|".join(f"\\fB{c}\\fR" for c in option.choices)
    if option.repeats:
        value += " ..."
    notes = " (required)" if option.required and not positional else ""
    return [".TP", names + value, roff(option.description) + notes]


def write_man(tool):
    description = tool["description"]
    name_line = description[0].split(": ", 1)[-1] if description else "exchange files"
    lines = [
        f'.TH TESSEL 1 "" "tessel {tool["version"]}" "User Commands"',
        ".SH NAME",
        f"tessel \\- {roff(name_line.rstrip('.'))}",
        ".SH SYNOPSIS",
        f".B tessel\n{roff(tool['usage'].split(' ', 1)[-1])}",
    ]
    for command in tool["commands"]:
        lines += [".br", f".B tessel {command.name}", roff(command.usage.split(" ", 2)[-1])]
    # A line continues the statement before it until one ends with a full stop.
    statements = []
    for line in description:
        if statements and not statements[-1].endswith("."):
            statements[-1] += " " + line.strip()
        else:
            statements.append(line.strip())
    lines += [".SH DESCRIPTION"]
    for statement in statements:
        lines += [".PP", roff(statement)]
    lines += [".SH OPTIONS"]
    for option in tool["options"]:
        lines += man_option(option)
    lines += [".SH COMMANDS"]
    for command in tool["commands"]:
        lines += [f'.SS "{command.name}"', roff(command.summary) + ".", ".PP", f"Usage: \\fB{roff(command.usage)}\\fR"]
        for positional in command.positionals:
            lines += man_option(positional, positional=True)
        for option in command.options:
            lines += man_option(option)
        if command.footer:
            lines += [".PP", ".nf", *[roff(line) for line in command.footer], ".fi"]
    lines += [".SH SEE ALSO", "\\fBtessel\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR"]
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tessel, out = sys.argv[1], sys.argv[2]
    tool = read_tool(tessel)
    if not tool["commands"]:
        sys.exit(f"help_docs: {tessel} --help lists no commands")
    os.makedirs(out, exist_ok=True)
    for name, text in (("tessel.bash", write_bash(tool)), ("_tessel", write_zsh(tool)),
                       ("tessel.fish", write_fish(tool)), ("tessel.1", write_man(tool))):
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
