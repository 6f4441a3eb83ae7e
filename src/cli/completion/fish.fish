# fish completion for @PROGRAM@
#
# Load it in the current shell with:  @PROGRAM@ completion fish | source
# or save it as ~/.config/fish/completions/@PROGRAM@.fish

function __@ID@_complete
    set -l nodesc @NODESC@
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l prog $tokens[1]
    set -e tokens[1]
    set -l out (command $prog __complete $tokens $current 2>/dev/null)
    or return
    set -l directive $out[-1]
    set -e out[-1]

    for line in $out
        # fish quotes what it inserts, but not a tilde in front, which would then stand for
        # a home folder instead of the name.
        string match -q -- '~*' $line; and continue
        if test $nodesc = 1
            string replace -r '\t.*' '' -- $line
        else
            printf '%s\n' $line
        end
    end

    if test (count $out) -eq 0; and test "$directive" = ":files"
        set -l prefix (string match -r '^-[^=]*=' -- $current)
        for path in (__fish_complete_path (string replace -r '^-[^=]*=' '' -- $current))
            printf '%s%s\n' "$prefix" $path
        end
    end
end

complete -c @PROGRAM@ -e
complete -c @PROGRAM@ -f -a '(__@ID@_complete)'
