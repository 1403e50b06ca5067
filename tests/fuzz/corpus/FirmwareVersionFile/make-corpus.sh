#!/bin/sh
# Writes the seed corpus of the firmware version file: bare JSON, the same as a web page with
# entities, a four-part file with checks, a few broken ones, a page whose version is a run of
# '&' ending in references at the edge of the longest one read, and a file whose unclosed comment
# hides whatever follows (repeated past the size cap, it still reads as one file).
cd "$(dirname "$0")"
D=$(printf 'a%.0s' $(seq 1 64))
printf '{"displayName":"VX-C58","displayVersion":"1.2.3","firmwareURL":"https://h/fw.bin","firmwareSize":4096,"firmwareSHA256":"%s"}' "$D" > bare.json
printf '<html><head><script>x<y</script></head><body><!-- v --><p>{&quot;displayName&quot;:&quot;VX-C58&quot;,&#34;displayVersion&#x22;:&quot;1.0&amp;2&quot;}</p></body></html>' > page.html
printf '{"displayName":"VX-K84","displayVersion":"2.0.1","persistURL":"https://h/s","persistSize":1,"persistSHA256":"%s","paramURL":"https://h/p","paramSize":1,"paramSHA256":"%s","firmwareURL":"https://h/f","firmwareSize":1,"firmwareSHA256":"%s","dataURL":"https://h/d","dataSize":1,"dataSHA256":"%s"}' "$D" "$D" "$D" "$D" > four-part.json
printf '{"displayName":"VX-K84","displayVersion":"1.256.0","firmwareSize":-1,"dataURL":5' > broken.json
printf '<p>&#99999999;&#xD800;&bogus;<' > entities.html
A=$(printf '&%.0s' $(seq 1 3000))
printf '<p>{&quot;displayName&quot;:&quot;VX-C58&quot;,&quot;displayVersion&quot;:&quot;%s&amp;&#x00010FFFF;&#x000010FFFF;&&&#38;&quot;}</p>' "$A" > ampersands.html
printf '{"displayName":"VX-C58","displayVersion":"1.2.3"}<!-- unclosed' > unclosed-comment.html
