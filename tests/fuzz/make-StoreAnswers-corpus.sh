#!/usr/bin/env bash
# Makes the seed corpus of the StoreAnswers fuzz target: a kind byte ("0" mora history, "1" mora
# re-download and addresses, "2"/"3" OTOTOY lists by year and half year) and an answer as the
# stores send it, with odd types, hostile names, broken nesting and an entry nested far too deep.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/StoreAnswers"
mkdir -p "$out"
printf '0{"resultCode":"SM0307000","kindList":[{"kind":"05","total":45,"list":[{"purchaseId":11,"mediaFormatNo":"10","kind":1,"mediaType":8,"bitPerSample":"24","samplingFreq":96000,"title":"A","artistName":"B","imageUrl":"https://i.invalid/1.jpg","trackCount":1,"mediaFlg":1,"trackNo":1,"materialNo":"12345"},{"purchaseId":12,"mediaType":6,"trackCount":4},{"purchaseId":0},{"purchaseId":13,"kind":3}]},{"kind":"01","list":[]}]}' > "$out/mora-history.txt"
printf '1{"resultCode":"SM0310000","downloadUrlId":9001,"resultList":[{"purchaseId":1,"trackList":[{"trackNo":1,"mediaFlg":1,"mediaType":9,"materialNo":77,"title":"x"},{"trackNo":-5,"mediaFlg":1,"mediaType":10},{"trackNo":"2","mediaFlg":"1"}]},{"purchaseId":1,"fileUrl":"file:///etc/passwd"},{"purchaseId":1,"trackList":[{"trackNo":2,"mediaFlg":1,"fileUrl":"https://d.invalid/get?fileUrl=1_2"}]}]}' > "$out/mora-redownload.txt"
printf '1{"resultList":[{"purchaseId":1,"trackList":{"a":1}},null,7,{"purchaseId":1e300}],"downloadUrlId":"x"}' > "$out/mora-odd-types.txt"
printf '2{"result":"OK","artists":[{"code":"1","name":"N","name_for_sort":"n"},{"code":2}],"tracks":[{"code":"101","pcode":"10","acode":"1","title":"../../evil","ptitle":"P","purchase_date":"2023-05-01 10:00:00","purchased_format":"wav","dsd_exists":"f","bit_depth":"24","freq":"96000"},{"code":"102","pcode":"10","acode":"1","title":"t","purchase_date":"2023-05-01 10:00:00","dsd_exists":"t","dsd_suffix":"/../x"},{"code":"9","pcode":"10","purchase_date":"2023-05-01 10:00:00"}]}' > "$out/ototoy-year.txt"
printf '3{"result":"OK","tracks":[{"code":"5","pcode":"1","purchase_date":"2023-10-30"},{"code":"6","pcode":"1","purchase_date":"2023-10-30"},{"code":"x","purchase_date":"2023-13-45"},{"code":"7","purchase_date":"not a date"},[],"s",{"code":"8","pcode":"2","purchase_date":"2023-11-14T00:00:00","purchased_format":"aac"}]}' > "$out/ototoy-half-year.txt"
deep=$(printf '%*s' 2000 '' | tr ' ' '[')$(printf '%*s' 2000 '' | tr ' ' ']')
printf '2{"result":"OK","tracks":[{"code":"11","pcode":"1","purchase_date":"2023-05-01 10:00:00","extra":%s}]}' "$deep" > "$out/ototoy-deep-entry.txt"
# WAV tracks of two purchases sharing names, codes repeated, and the track list given twice.
printf '2{"result":"OK","tracks":[{"code":"1","pcode":"1","title":"t"}],"tracks":[{"code":"20","pcode":"2","title":"Same","purchase_date":"2023-02-01","purchased_format":"wav"},{"code":"3","pcode":"2","purchase_date":"2023-02-01","purchased_format":"flac"},{"code":"3","pcode":"2","title":"Same","purchase_date":"2023-02-01","purchased_format":"wav"},{"code":"31","pcode":"3","title":"Same","purchase_date":"2023-01-01","purchased_format":"wav"},{"code":"30","pcode":"3","purchase_date":"2023-01-01"}],"artists":[{"code":"1","name":"N"},{}]}' > "$out/ototoy-wav-names.txt"
