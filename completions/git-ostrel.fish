# fish completion for git-ostrel, also used for "git ostrel" by fish's git completion where it
# completes git-* commands. Installed as share/fish/vendor_completions.d/git-ostrel.fish.

set -l commands install uninstall status clean textconv check strip refresh filter-process merge help
set -l notebooks '(__fish_complete_suffix .ipynb | string match -r -- ".*(?:\\.ipynb|/)\$")'

complete -c git-ostrel -f
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Print the usage'
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Print the version'
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -a install \
    -d 'Set up the filter, diff and merge drivers and the attributes'
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -a uninstall \
    -d 'Remove exactly what install added'
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -a status \
    -d 'Say where it is installed and which git-ostrel runs'
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -a clean \
    -d 'Print the clean form of a notebook'
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -a textconv \
    -d 'Print the clean form, for git diff'
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -a check \
    -d 'List notebooks not in their clean form, or unreadable'
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -a strip \
    -d 'Rewrite notebooks in place with their clean form'
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -a refresh \
    -d 'Refresh the index entries of notebooks modified only in outputs'
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -a filter-process \
    -d "Serve git's long-running filter protocol"
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -a merge \
    -d "Merge three notebooks cell by cell, as git's merge driver"
complete -c git-ostrel -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the usage'

complete -c git-ostrel -n '__fish_seen_subcommand_from install uninstall status' -l global \
    -d "In the user's git configuration"
complete -c git-ostrel -n '__fish_seen_subcommand_from install uninstall status' -l system \
    -d "In the system's git configuration"
complete -c git-ostrel -n '__fish_seen_subcommand_from install uninstall' -l attributes -r -F \
    -d 'Attributes file to add the line to'
complete -c git-ostrel -n '__fish_seen_subcommand_from install' -l renormalize \
    -d 'Stage the clean form of the notebooks in the index'
complete -c git-ostrel -n '__fish_seen_subcommand_from check' -l cached -d 'Check the index'
complete -c git-ostrel -n '__fish_seen_subcommand_from check' -l rev -x \
    -a '(git for-each-ref --format="%(refname:short)" 2>/dev/null; echo HEAD)' \
    -d 'Check the tree of a commit'
complete -c git-ostrel -n '__fish_seen_subcommand_from clean textconv check strip refresh' -k -a "$notebooks"
complete -c git-ostrel -n '__fish_seen_subcommand_from install' -l no-restore \
    -d "Don't give outputs back on checkout (ostrel.restore=false)"
complete -c git-ostrel -n '__fish_seen_subcommand_from merge' -F
