# Sourced: scanning machines for the fleet's collector. A machine is a folder on
# C: of a Wine prefix with SorvalenScan.exe, its config.ini, two small databases,
# the collector's CA and a folder to scan; its spool lies beside the program, as
# on a real machine. Known files are the same bytes on every machine holding them.
#   fleet_machine_make DIR EXE CA KNOWN   DIR on C:, KNOWN 1 when it holds known files
#   fleet_machine_scan PREFIX WINDIR HOST COLLECTOR [ARGS]   one scan, sent over TLS;
#                                           prints the exit code (124: no end in 2 minutes),
#                                           the output in WINDIR\scan.log

fleet_known_tool='Sorvalen fleet sample: a tool every site should find'
fleet_known_helper='Sorvalen fleet sample: its helper'

fleet_machine_make() {
  local dir=$1 exe=$2 ca=$3 known=$4
  mkdir -p "$dir/db" "$dir/results" "$dir/data/文档" "$dir/data/工具"
  cp "$exe" "$dir/SorvalenScan.exe"
  cp "$ca" "$dir/ca.pem"
  printf 'an ordinary file of %s\r\n' "$dir" >"$dir/data/文档/readme.txt"
  printf 'notes\r\n' >"$dir/data/文档/notes.txt"
  printf 'MZ an ordinary program\r\n' >"$dir/data/工具/ordinary.exe"
  printf '%s\r\n' "$fleet_known_tool" >"$dir/tool.bin"
  printf '%s\r\n' "$fleet_known_helper" >"$dir/helper.bin"
  if [ "$known" = 1 ]; then
    cp "$dir/tool.bin" "$dir/data/工具/fleet-tool.exe"
    cp "$dir/helper.bin" "$dir/data/文档/helper.dll"
  fi
  printf '#%s#%s' "$(stat -c %s "$dir/tool.bin")" "$(stat -c %s "$dir/helper.bin")" >"$dir/db/size.txt"
  printf '%s|演示木马\r\n\r\n%s|演示后门\r\n\r\n' "$(md5sum <"$dir/tool.bin" | cut -d' ' -f1)" \
    "$(md5sum <"$dir/helper.bin" | cut -d' ' -f1)" | iconv -f UTF-8 -t GBK >"$dir/db/md5.txt"
  printf '\r\n' >"$dir/db/attached.txt"
  printf 'HKEY_CURRENT_USER\\Software\\SorvalenFleet\\Absent|演示木马\r\n' | iconv -f UTF-8 -t GBK >"$dir/db/registry.txt"
  rm -f "$dir/tool.bin" "$dir/helper.bin"
  printf '[文件大小数据]\r\n数据=db\\size.txt\r\n[文件 MD5数据]\r\n数据=db\\md5.txt\r\n[附属文件数据]\r\n数据=db\\attached.txt\r\n[注册表  数据]\r\n数据=db\\registry.txt\r\n[保存结果位置]\r\n数据=results\r\n' |
    iconv -f UTF-8 -t GBK >"$dir/config.ini"
}

fleet_machine_scan() {
  local prefix=$1 windir=$2 host=$3 collector=$4; shift 4
  local code=0 unix
  unix=$prefix/drive_c/${windir#C:\\}; unix=${unix//\\//}
  # A scan of a few files takes seconds; a hang is cut short and shows as exit 124.
  WINEPREFIX=$prefix timeout 120 /usr/lib/wine/wine "$windir\\SorvalenScan.exe" --folder "$windir\\data" --checks md5 \
    --no-pause --quiet --host "$host" --send "$collector" --ca "$windir\\ca.pem" "$@" \
    >"$unix/scan.log" 2>&1 || code=$?
  echo "$code"
}
