#compdef @PROGRAM@
# zsh completion for @PROGRAM@
#
# Load it in the current shell with:  source <(@PROGRAM@ completion zsh)
# or save it as _@PROGRAM@ in a directory of $fpath.

_@ID@() {
    local nodesc=@NODESC@
    local -a lines candidates
    local out directive line name

    # The words as the program gets them, without the quoting typed on the line; the
    # completion system quotes what it inserts, so a name becomes exactly one word.
    out=$("${words[1]}" __complete "${(@Q)words[2,CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    directive=${lines[-1]}
    lines[-1]=()

    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        # _describe reads a backslash as escaping the next character and a colon as the
        # start of the description.
        name=${name//\\/\\\\}
        name=${name//:/\\:}
        if (( ! nodesc )) && [[ $line == *$'\t'* ]]; then
            candidates+=("$name:${line#*$'\t'}")
        else
            candidates+=("$name")
        fi
    done

    if (( ${#candidates} )); then
        _describe -t candidates '@PROGRAM@' candidates
    elif [[ $directive == :files ]]; then
        [[ $PREFIX == -*=* ]] && compset -P '*='
        _files
    else
        return 1
    fi
}

if [[ "${funcstack[1]}" == "_@ID@" ]]; then
    _@ID@ "$@"
else
    compdef _@ID@ @PROGRAM@
fi
