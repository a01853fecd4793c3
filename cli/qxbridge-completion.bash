# bash completion for qxbridge: commands, options and the feature names of
# `set` and `get`. Self-contained (needs no completion library), so it works as soon as
# bash reads it.

# Offers `words` for the part of "NAME=VALUE" after the '='. bash splits words
# at '=' by default, and then completes only what follows it.
_qxbridge_after_equals() {
    local word=$1 words=$2
    if [[ $COMP_WORDBREAKS == *=* ]]; then
        COMPREPLY=($(compgen -W "$words" -- "${word#*=}"))
    else
        COMPREPLY=($(compgen -P "${word%%=*}=" -W "$words" -- "${word#*=}"))
    fi
}

_qxbridge() {
    # The word under the cursor as the shell's user sees it, '=' included.
    local typed=${COMP_LINE:0:COMP_POINT}
    typed=${typed##*[[:space:]]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="list status get info set backup restore reset put-back reconnect features help"
    local global="--simulate --simulate= --state --trace --trace-durations --json --verbose --quiet --help --version -V"
    local features="auto-power u1u2 uasp cdrom ses"

    case $prev in
        --state | --trace | --apply-record)
            COMPREPLY=($(compgen -f -- "$typed"))
            return
            ;;
        --page-control)
            COMPREPLY=($(compgen -W "0 1 2 3" -- "$typed"))
            return
            ;;
    esac
    if [[ $typed == --simulate=* ]]; then
        _qxbridge_after_equals "$typed" "$(compgen -f -- "${typed#--simulate=}")"
        return
    fi

    local word command=""
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        if [[ " $commands " == *" $word "* ]]; then command=$word; break; fi
    done

    local options=$global
    case $command in
        status) options+=" --all --page-control --prepare-flash --hex" ;;
        info) options+=" --hex" ;;
        set | reset) options+=" --dry-run --no-save --reconnect --wait --force --force-unidentified --force-unchangeable --force-out-of-reach --force-unchecked-mask --apply-record" ;;
        restore) options+=" --dry-run --no-save --reconnect --wait --force --force-unidentified --force-unchangeable --force-out-of-reach --force-unchecked-mask --force-other-device --apply-record" ;;
        put-back) options+=" --apply-record" ;;
        reconnect) options+=" --wait" ;;
        backup) options+=" --dry-run --force" ;;
    esac
    if [[ $typed == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$typed"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi

    case $command in
        "")
            COMPREPLY=($(compgen -W "$commands" -- "$typed"))
            ;;
        help)
            [[ $prev == help ]] && COMPREPLY=($(compgen -W "${commands% help}" -- "$typed"))
            ;;
        backup | restore)
            COMPREPLY=($(compgen -f -- "$typed"))
            ;;
        get)
            COMPREPLY=($(compgen -W "$features" -- "$typed"))
            ;;
        set)
            if [[ $typed == *=* ]]; then
                _qxbridge_after_equals "$typed" "on off"
            else
                COMPREPLY=($(compgen -S = -W "$features" -- "$typed"))
                compopt -o nospace 2>/dev/null
            fi
            ;;
    esac
}
complete -F _qxbridge qxbridge
