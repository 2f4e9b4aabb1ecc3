// Library of panel/.
