(text) => text.length
