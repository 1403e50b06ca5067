// Names the streaming services share with the shell: session notifications and the user-defaults
// keys through which a list hands its choice to the streaming detail screens.
#pragma once

// Posted on the main queue after a sign-in or sign-out; no user info.
inline constexpr const char* sessionUpdatedForSpotify = "sessionUpdatedForSpotify";
inline constexpr const char* sessionUpdatedForAppleMusic = "sessionUpdatedForAppleMusic";
// Posted by the streaming sign-out dialog when the user confirms; the list container dismisses.
inline constexpr const char* closeLogOutView = "closeLogOutView";

// The streaming user token, present while the user is signed in.
inline constexpr const char* userToken = "userToken";
// Hand-over keys: the playlist screen reads playListId, PlaylistType and "<title>PlaylistName";
// the album screen spotifyAlbumID and AlbumType; the artist screen artistId and ArtistType.
inline constexpr const char* playListId = "playListId";
inline constexpr const char* PlaylistType = "PlaylistType";
inline constexpr const char* PlaylistNameSuffix = "PlaylistName";
inline constexpr const char* spotifyAlbumID = "spotifyAlbumID";
inline constexpr const char* AlbumType = "AlbumType";
inline constexpr const char* artistId = "artistId";
inline constexpr const char* ArtistType = "ArtistType";
// Values the library lists write under AlbumType and ArtistType.
inline constexpr const char* FromAppleLibraryAlbum = "FromAppleLibraryAlbum";
inline constexpr const char* FromLibraryArtist = "FromLibraryArtist";
