#!/bin/sh
# Writes the seed corpus of StreamingRepliesFuzz: the first byte picks the reader (0 redirect
# head or token answer, 1 Spotify tracks, 2 Spotify records, 3 Apple Music), the rest is a
# small reply of the services' documented shapes.
cd "$(dirname "$0")"
printf '\000GET /callback?code=abc&state=s1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' > redirect.bin
printf '\000{"access_token":"t","token_type":"Bearer","expires_in":3600,"refresh_token":"r"}' > token.bin
printf '\001{"total":3,"next":null,"items":[{"track":{"id":"a","name":"A","is_playable":true,"duration_ms":185000,"uri":"spotify:track:a","album":{"name":"Al","images":[{"url":"https://i.example/a.jpg"}]},"artists":[{"name":"Ar"}]}},{"track":null},{"track":{"id":"c","is_playable":false}}]}' > playlist-page.bin
printf '\001{"tracks":{"total":1000,"items":[{"id":"t","name":"T","is_playable":1,"album":{"images":[{"url":"file:///etc/passwd"}]}}]}}' > search-tracks.bin
printf '\002{"albums":{"total":2,"next":"https://api.example/v1/search?offset=50","items":[{"id":"x","name":"X","type":"album","images":[{"url":"https://i.example/x.jpg"}],"artists":[{"name":"Y"}]},{"name":"no id"}]}}' > search-albums.bin
printf '\002{"error":{"status":429,"message":"slow down"}}' > error-object.bin
printf '\003{"results":{"songs":{"next":"/v1/catalog/jp/search?limit=25&offset=25&term=a","data":[{"id":"1","type":"songs","href":"/v1/catalog/jp/songs/1","attributes":{"name":"S","durationInMillis":61000,"artwork":{"url":"https://a.example/{w}x{h}.jpg"},"playParams":{"id":"1","kind":"song"}}}]}}}' > apple-search.bin
printf '\203{"data":[{"id":"l.1","type":"library-albums","attributes":{"name":"L","artwork":{"url":"{w}{h}"}}}],"next":"/v1/me/library/albums?offset=25","meta":{"total":80},"errors":[{"code":"50001","title":"Upstream"}]}' > apple-library.bin
printf '\003{"data":[{"id":"g","type":"personal-recommendation","attributes":{"title":{"stringForDisplay":"Made for You"}},"relationships":{"contents":{"data":[{"id":"p","type":"playlists","attributes":{"name":"P","curatorName":"C","artwork":{"url":"https://a.example/{w}x{h}.jpg"}}},7]}}},{"id":"e","attributes":{}}]}' > apple-recommendations.bin
# An error status as a real past int64: no status, not a conversion out of range.
printf '\002{"error":{"status":7777777777777777777777777.0,"message":"slow down"}}' > error-status-huge.bin
