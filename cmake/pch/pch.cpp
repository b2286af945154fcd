// Carrier of a precompiled header: the header is its only content.
