# bash completion for @PROGRAM@
#
# Load it in the current shell with:  source <(@PROGRAM@ completion bash)

__@ID@_complete() {
    local nodesc=@NODESC@
    local -a words=() lines=()
    local i word line name prog out directive cur lead
    COMPREPLY=()

    # COMP_WORDBREAKS splits "--flag=value" into three words; the program wants it whole.
    for ((i = 1; i <= COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((${#words[@]} > 0)) && [[ -n $word ]] &&
            [[ ${words[${#words[@]} - 1]} == -* ]] &&
            [[ $word == "=" || ${words[${#words[@]} - 1]} == *= ]]; then
            words[${#words[@]} - 1]+=$word
        else
            words+=("$word")
        fi
    done

    prog=${COMP_WORDS[0]}
    [[ $prog == "~/"* ]] && prog=$HOME/${prog#"~/"}
    out=$("$prog" __complete "${words[@]}" 2>/dev/null) || return 0

    directive=${out##*$'\n'}
    if [[ $out == *$'\n'* ]]; then
        mapfile -t lines <<<"${out%$'\n'*}"
    fi

    # A value typed in one word with its flag comes back whole ("--slug=name"), but bash
    # replaces only the part after the "=".
    cur=${COMP_WORDS[COMP_CWORD]}
    [[ $cur == "=" ]] && cur=
    lead=${words[${#words[@]} - 1]}
    lead=${lead%"$cur"}
    if [[ -n $lead ]]; then
        for i in "${!lines[@]}"; do
            lines[i]=${lines[i]#"$lead"}
        done
    fi

    if ((${#lines[@]} == 1 || nodesc)); then
        for line in "${lines[@]}"; do
            COMPREPLY+=("${line%%$'\t'*}")
        done
    else
        # Several candidates are listed with their descriptions; the names differ before
        # any description starts, so only a common part of the names is ever inserted.
        for line in "${lines[@]}"; do
            name=${line%%$'\t'*}
            if [[ $line == *$'\t'* ]]; then
                COMPREPLY+=("$name  (${line#*$'\t'})")
            else
                COMPREPLY+=("$name")
            fi
        done
    fi

    if ((${#COMPREPLY[@]} == 0)) && [[ $directive == :files ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "${COMP_WORDS[COMP_CWORD]}")
    fi
    return 0
}

complete -F __@ID@_complete @PROGRAM@
