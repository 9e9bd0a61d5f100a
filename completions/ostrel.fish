# fish completion for ostrel. Installed as share/fish/vendor_completions.d/ostrel.fish.

# True while the command line holds no input file yet.
function __fish_ostrel_needs_input
    set -l words (commandline -opc)[2..]
    argparse -i c/clear_code o/clear_output f/filter= h/help V/version -- $words 2>/dev/null
    or return 0
    not set -q argv[1]
end

complete -c ostrel -f
complete -c ostrel -s c -l clear_code -d 'Clear code cell source'
complete -c ostrel -s o -l clear_output -d 'Clear code cell output'
complete -c ostrel -s f -l filter -x -d 'Filter cells by source'
complete -c ostrel -s h -l help -d 'Prints help information'
complete -c ostrel -s V -l version -d 'Prints version information'
# Notebooks, and folders to find them in.
complete -c ostrel -n __fish_ostrel_needs_input -k \
    -a '(__fish_complete_suffix .ipynb | string match -r -- ".*(?:\\.ipynb|/)\$")'
