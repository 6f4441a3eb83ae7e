# bash completion for @PROGRAM@
#
# Load it in the current shell with:  source <(@PROGRAM@ completion bash)

# The word as the program gets it: quotes and backslashes as typed on the line taken away.
__@ID@_unquote() {
    local s=$1 c quote=
    local -i i
    REPLY=
    for ((i = 0; i < ${#s}; i++)); do
        c=${s:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else REPLY+=$c; fi
        elif [[ $c == '\' ]] && ((i + 1 < ${#s})); then
            # Within double quotes a backslash escapes only these.
            if [[ $quote == '"' && ${s:i+1:1} != [\$\`\"\\] ]]; then
                REPLY+=$c
            else
                REPLY+=${s:i+1:1}
                ((i++))
            fi
        elif [[ $c == '"' ]]; then
            if [[ $quote == '"' ]]; then quote=; else quote='"'; fi
        elif [[ $c == "'" && -z $quote ]]; then
            quote="'"
        else
            REPLY+=$c
        fi
    done
}

__@ID@_complete() {
    local nodesc=@NODESC@
    local -a words=() lines=()
    local i word line name prog out directive cur lead glued rest REPLY
    local -i pos=0
    COMPREPLY=()

    # bash splits a word at the characters of COMP_WORDBREAKS, ":" and "=" among them, so a URL
    # or "--flag=value" arrives in pieces. Pieces that touch on the line make one word again
    # when one of them is such a character; the program wants each word whole.
    for ((i = 0; i <= COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        rest=${COMP_LINE:pos}
        glued=1
        if [[ $rest == [[:space:]]* ]]; then
            glued=0
            rest=${rest%%[![:space:]]*}
            pos+=${#rest}
        fi
        [[ ${COMP_LINE:pos:${#word}} == "$word" ]] && pos+=${#word}
        if ((i > 1 && glued)) && [[ -n $word ]] &&
            [[ $word == [:=]* || ${words[${#words[@]} - 1]} == *[:=] ]]; then
            words[${#words[@]} - 1]+=$word
        elif ((i > 0)); then
            words+=("$word")
        fi
    done

    # bash replaces only the last piece: what comes before it in the word is left out of each
    # candidate. A piece of break characters alone is left as it is.
    cur=${COMP_WORDS[COMP_CWORD]}
    [[ $cur == +([:=]) ]] && cur=
    lead=${words[${#words[@]} - 1]}
    lead=${lead%"$cur"}
    __@ID@_unquote "$lead"
    lead=$REPLY
    for i in "${!words[@]}"; do
        __@ID@_unquote "${words[i]}"
        words[i]=$REPLY
    done

    prog=${COMP_WORDS[0]}
    [[ $prog == "~/"* ]] && prog=$HOME/${prog#"~/"}
    out=$("$prog" __complete "${words[@]}" 2>/dev/null) || return 0

    directive=${out##*$'\n'}
    if [[ $out == *$'\n'* ]]; then
        mapfile -t lines <<<"${out%$'\n'*}"
    fi

    # What is inserted is quoted, so that a name with spaces or the shell's own characters
    # becomes exactly one word and nothing in it runs.
    for line in "${lines[@]}"; do
        name=${line%%$'\t'*}
        [[ -n $lead && $name == "$lead"* ]] && name=${name#"$lead"}
        printf -v name '%q' "$name"
        if ((${#lines[@]} > 1 && !nodesc)) && [[ $line == *$'\t'* ]]; then
            # Several candidates are listed with their descriptions; the names differ before
            # any description starts, so only a common part of the names is ever inserted.
            COMPREPLY+=("$name  (${line#*$'\t'})")
        else
            COMPREPLY+=("$name")
        fi
    done

    if ((${#COMPREPLY[@]} == 0)) && [[ $directive == :files ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "${COMP_WORDS[COMP_CWORD]}")
    fi
    return 0
}

complete -F __@ID@_complete @PROGRAM@
