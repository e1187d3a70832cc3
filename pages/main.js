document.location.href = "/kormal/www/index.html";
