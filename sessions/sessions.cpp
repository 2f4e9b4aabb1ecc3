// Library of sessions/.
