#!/usr/bin/env bash
# Makes the seed corpus of the EOrvaloAnswer fuzz target: an action byte ("0" RegDevice,
# "1" GetDeviceStatus, "2" GetOrderList, "3" GetGoodsList, "4" GetItemList, "5" GetItemInfo,
# "6" GetDlInfo) and an answer as the service sends it, with prefixes, wrappers, entities,
# CDATA and broken nesting.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/EOrvaloAnswer"
mkdir -p "$out"
env='<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><R xmlns="urn:x"><X xmlns:a="urn:x">'
end='</X></R></s:Body></s:Envelope>'
printf '0%s<a:ResCode>OK</a:ResCode><a:Token>t&amp;k</a:Token><a:Token><![CDATA[<2>]]></a:Token>%s' "$env" "$end" > "$out/regdevice.txt"
printf '1%s<a:ResCode/><a:ResCode>InvalidToken</a:ResCode><a:ResCodeX>OK</a:ResCodeX>%s' "$env" "$end" > "$out/devicestatus.txt"
printf '2%s<a:ResCode>OK</a:ResCode><a:OrderIDList><a:O><a:OrderID>1</a:OrderID><a:PurchaseDate>2024-01-02T03:04:05</a:PurchaseDate></a:O><a:O><a:OrderID/><a:PurchaseDateX>2999</a:PurchaseDateX></a:O></a:OrderIDList>%s' "$env" "$end" > "$out/orderlist.txt"
printf '3%s<a:ResCode>OK</a:ResCode><a:GoodsNo>G1</a:GoodsNo><a:GoodsType>Album</a:GoodsType><a:GoodsNo>G2<a:GoodsNo>in</a:GoodsNo></a:GoodsNo><a:GoodsType>Track</a:GoodsType>%s' "$env" "$end" > "$out/goodslist.txt"
printf '4%s<a:ResCode>OK</a:ResCode><a:ItemNo>1</a:ItemNo><a:ItemType>Secondary</a:ItemType><a:ItemNo>&#x10FFFF;&#0;</a:ItemNo>%s' "$env" "$end" > "$out/itemlist.txt"
printf '5%s<a:ResCode>OK</a:ResCode><a:ItemID>../x</a:ItemID><a:AlbumTitle>A &lt;B&gt;</a:AlbumTitle><a:TrackTitle>夜</a:TrackTitle><a:ItemExt>flac</a:ItemExt><a:FileTypeName>FLAC 96kHz/24bit</a:FileTypeName><a:CoverArtUrl>file:///etc/passwd</a:CoverArtUrl><a:DownloadUrl>https://d/1?a=1&amp;b=2</a:DownloadUrl>%s' "$env" "$end" > "$out/iteminfo.txt"
printf '6%s<a:ResCode>CannotDownload</a:ResCode><a:DownloadUrl>https://d/2</a:DownloadUrl><a:ItemID>no</a:ItemID><a:Unclosed>%s' "$env" "$end" > "$out/dlinfo-broken.txt"
printf '6<!DOCTYPE x [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]><x><DownloadUrl>&b;</DownloadUrl></x>' > "$out/dlinfo-doctype.txt"
