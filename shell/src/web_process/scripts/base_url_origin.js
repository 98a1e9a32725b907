(() => { try { return new URL(baseUrl).origin; } catch (e) { return ''; } })()
