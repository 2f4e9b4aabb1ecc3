// Library of sitemap/.
