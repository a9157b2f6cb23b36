#!/bin/sh
# The installed manual page of qm-gateway: FILES names the configuration,
# the unit and the documents (under the prefix of the configuration, which
# an install with --prefix does not change), SEE ALSO is there,
# and every option is one paragraph (help2man splits a description whose
# lines it cannot align).
#
#   check_gateway_man_page.sh PAGE
set -eu
page=$1
fail() { echo "FAIL: $page: $1" >&2; exit 1; }
grep -q '^\.SH FILES' "$page" || fail "no FILES section"
grep -q '^\.SH "SEE ALSO"' "$page" || fail "no SEE ALSO section"
for file in /etc/qm-gateway/gateway.yaml /lib/systemd/system/qm-gateway.service \
            /etc/qm-gateway/users /share/doc/Qm_Nio/qm-gateway/gateway.md \
            /share/doc/Qm_Nio/qm-gateway/modbus.md /share/doc/Qm_Nio/qm-gateway/web.md \
            /share/doc/Qm_Nio/qm-gateway/result-codes.md; do
    grep -qF "$file" "$page" || fail "FILES does not name $file"
done
# The options, up to the first plain paragraph: .TP entries only (help2man
# writes .HP and .IP for a description it split).
awk '/^\.SH OPTIONS/ { on = 1; next } on && /^\.(SH|PP)/ { on = 0 }
     on && /^\.(IP|HP)/ { bad = 1 } END { exit bad }' "$page" ||
    fail "an option's description is split into paragraphs"
echo "ok: $page"
