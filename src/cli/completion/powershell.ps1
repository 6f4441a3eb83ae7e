# powershell completion for @PROGRAM@
#
# Load it in the current session with:
#   @PROGRAM@ completion powershell | Out-String | Invoke-Expression
# or add that line to your profile ($PROFILE).

Register-ArgumentCompleter -Native -CommandName '@PROGRAM@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $noDescriptions = @NODESC@
    $words = @()
    foreach ($element in $CommandAst.CommandElements) {
        if ($element.Extent.StartOffset -ge $CursorPosition) { break }
        $words += $element.Extent.ToString()
    }
    $program = $words[0]
    $rest = @($words | Select-Object -Skip 1)
    if ($WordToComplete -eq '') {
        # Older hosts drop an empty argument on its way to a native program unless it is
        # spelled out.
        if ($PSVersionTable.PSVersion.Major -lt 7 -or $PSNativeCommandArgumentPassing -eq 'Legacy') {
            $rest += '""'
        } else {
            $rest += ''
        }
    }

    $out = @(& $program __complete @rest 2>$null)
    if ($out.Count -lt 2) { return }
    foreach ($line in $out[0..($out.Count - 2)]) {
        $name, $description = $line -split "`t", 2
        if ($noDescriptions -or -not $description) { $description = $name }
        # Inserted text is quoted unless it is plainly one word, so a name with spaces or the
        # shell's own characters ("--%" among them) stays one argument and nothing in it runs.
        # The typographic single quotes close a quoted string too, so they are doubled as well.
        $text = $name
        if ($name -notmatch '^[\w./:=+-]+$') {
            $text = "'" + ($name -replace '([''\u2018\u2019\u201A\u201B])', '$1$1') + "'"
        }
        [System.Management.Automation.CompletionResult]::new($text, $name, 'ParameterValue', $description)
    }
}
