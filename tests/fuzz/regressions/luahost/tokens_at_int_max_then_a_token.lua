SetVar('Tokens', 2^31 - 1)
SpawnUnit(64, 64, 65)
