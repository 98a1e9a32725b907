typeof baseUrl === 'string' ? baseUrl : ''
