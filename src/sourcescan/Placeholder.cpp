// Keeps the library buildable until its first unit exists.
